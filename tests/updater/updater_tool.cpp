// A child process for the updater's tests that need a process of their own:
//   updater_tool fetch <url> <ca-file>
//       fetches one archive as the updater does (under a memory limit, say) and prints
//       how it ended;
//   updater_tool install <folder> <archive> <identifier>
//       installs the archive over the application folder (killed at some step, say).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.hpp"
#include "shell/updater/download.hpp"
#include "shell/updater/install.hpp"

namespace {

using namespace pexora::shell::updater;

int fetch(const char* url, const char* ca_file) {
  FoundUpdate update;
  update.version = "1.1.0";
  update.url = url;
  update.request.ca_file = std::string(ca_file);
  pexora::platform::SystemClock clock;
  auto result = download_update(update, clock, [](std::uint64_t, std::optional<std::uint64_t>) {});
  if (!result.failure)
    std::printf("downloaded\n");
  else
    std::printf("%s: %s\n", *result.failure == DownloadFailure::Transfer ? "DOWNLOAD_FAILED" : "SIGNATURE_ERROR",
                result.detail.c_str());
  return 0;
}

int install(const char* folder, const char* archive_path, const char* identifier) {
  std::ifstream in(archive_path, std::ios::binary);
  std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto target = find_install_target(identifier, std::filesystem::path(folder));
  if (!target) {
    std::fprintf(stderr, "%s\n", target.error().c_str());
    return 3;
  }
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  auto executable = install_archive(*target, bytes, identifier);
  if (!executable) {
    std::fprintf(stderr, "%s\n", executable.error().c_str());
    return 4;
  }
  std::printf("%s\n", executable->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
  if (verb == "install" && argc == 5) return install(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: updater_tool fetch <url> <ca-file> | install <folder> <archive> <identifier>\n");
  return 2;
}
