// Download + verification of one signed archive from an HTTPS address, as the updater
// does it. Run through bench/updater_download_ratio.sh, which serves the archive and
// sets PEXORA_BENCH_URL, PEXORA_BENCH_SIGNATURE, PEXORA_BENCH_PUBKEY, PEXORA_BENCH_CA.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/clock.hpp"
#include "shell/updater/download.hpp"

namespace {

// An unset variable reads as the empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Reads the whole file as bytes, with no text translation.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void BM_DownloadAndVerify(benchmark::State& state) {
  using namespace pexora::shell::updater;
  FoundUpdate update;
  update.version = env("PEXORA_BENCH_VERSION");
  update.url = env("PEXORA_BENCH_URL");
  update.signature = file_text(env("PEXORA_BENCH_SIGNATURE"));
  update.request.pubkey = file_text(env("PEXORA_BENCH_PUBKEY"));
  update.request.ca_file = env("PEXORA_BENCH_CA");
  // Only the address is checked; without it the script did not set up the run.
  if (update.url.empty()) return state.SkipWithError("run through bench/updater_download_ratio.sh");
  pexora::platform::SystemClock clock;
  std::uint64_t reports = 0;
  for (auto _ : state) {
    // Counts every progress report; the byte counts passed in are ignored.
    auto result = download_update(update, clock, [&](std::uint64_t, std::optional<std::uint64_t>) { ++reports; });
    if (result.failure) return state.SkipWithError(result.detail.c_str());
    // Adds up the bytes actually downloaded across iterations, so throughput follows the archive's
    // real size.
    state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(result.bytes.size()));
  }
  // Reports per download, averaged over the iterations.
  state.counters["reports"] = static_cast<double>(reports) / static_cast<double>(state.iterations());
}
// Five downloads, timed on the wall clock, since most of the time is spent waiting on the network.
BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
