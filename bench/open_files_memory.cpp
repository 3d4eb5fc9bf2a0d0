// Peak memory of handing four 64 MiB documents to the page: reads them as command-line
// documents, queues them and answers take_pending_open_files, then compares the growth
// of the process's peak resident size (VmHWM) with the size of the answer's text.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/peak_memory.hpp"
#include "platform/fake/fake_app.hpp"
#include "shell/open_files.hpp"

using pexora::bench::peak_mib;

int main() {
  namespace fs = std::filesystem;
  using namespace pexora;
  constexpr std::size_t kSize = 64u << 20;
  const fs::path dir = fs::temp_directory_path() / ("pexora-open-memory-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> args{"pexora"};
  {
    std::string content(kSize, '\0');
    std::mt19937 rng(7);
    for (auto& c : content) c = static_cast<char>(rng());
    for (int i = 0; i < 4; ++i) {
      args.push_back((dir / ("doc" + std::to_string(i) + ".md")).string());
      std::ofstream(args.back(), std::ios::binary) << content;
    }
  }

  platform::fake::FakeApp app;
  auto pending = std::make_shared<shell::PendingOpenFiles>();
  app.state().add(pending);
  const double before = peak_mib();
  for (auto& file : shell::read_command_line_documents(args)) shell::queue_open_file(*pending, std::move(file));
  const double queued = peak_mib();
  const std::string answer = shell::take_pending_open_files(app);
  const double after = peak_mib();

  const double answer_mib = answer.size() / 1048576.0;
  std::printf("peak before %.1f MiB, queued %.1f MiB, after the answer %.1f MiB\n", before, queued, after);
  std::printf("growth %.1f MiB for an answer of %.1f MiB: ratio %.3f\n", after - before, answer_mib,
              (after - before) / answer_mib);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
