// A child process for the download-cap tests: fetches one archive as the updater does
// and prints how it ended, so a test can run it under a memory limit.
//   updater_fetch <url> <ca-file>
#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "shell/updater/download.hpp"

int main(int argc, char** argv) {
  using namespace pexora::shell::updater;
  if (argc != 3) {
    std::fprintf(stderr, "usage: updater_fetch <url> <ca-file>\n");
    return 2;
  }
  FoundUpdate update;
  update.version = "1.1.0";
  update.url = argv[1];
  update.request.ca_file = std::string(argv[2]);
  pexora::platform::SystemClock clock;
  auto result = download_update(update, clock, [](std::uint64_t, std::optional<std::uint64_t>) {});
  if (!result.failure)
    std::printf("downloaded\n");
  else
    std::printf("%s: %s\n", *result.failure == DownloadFailure::Transfer ? "DOWNLOAD_FAILED" : "SIGNATURE_ERROR",
                result.detail.c_str());
  return 0;
}
