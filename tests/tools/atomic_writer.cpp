// A child process for the crash tests: writes files with AtomicWriter until killed.
//   atomic_writer loop <target> <size>   alternates two contents over <target> forever
//   atomic_writer first-temp <folder>    shows that the first write of a run uses counter 0
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/atomic_save.hpp"

namespace {

// The two contents the loop alternates; the test knows them by their fill byte.
std::string content(std::size_t size, int which) { return std::string(size, which ? 'B' : 'A'); }

}  // namespace

int main(int argc, char** argv) {
  pexora::shell::AtomicWriter writer;
  if (argc == 4 && std::string(argv[1]) == "loop") {
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    for (int i = 1;; i ^= 1) {
      auto r = writer.write(argv[2], content(size, i));
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 3;
      }
    }
  }
  if (argc == 3 && std::string(argv[1]) == "first-temp") {
    // Occupy the name the first write of this process must use; the write then fails.
    std::string folder = argv[2];
    std::string blocker = folder + "/.t." + std::to_string(::getpid()) + "-0.pexora-tmp";
    if (FILE* f = std::fopen(blocker.c_str(), "w")) std::fclose(f);
    auto r = writer.write(folder + "/t", "x");
    std::printf("%s\n", r.ok() ? "ok" : r.error().c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: atomic_writer loop <target> <size> | first-temp <folder>\n");
  return 2;
}
