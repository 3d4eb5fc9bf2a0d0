// AtomicWriter::write of 64 MiB against the bare sequence it is built from (write, fsync,
// rename, folder fsync); prints the ratio at the end (goal: at most 1.05).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "shell/atomic_save.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSize = 64 << 20;

const fs::path& folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("pexora-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void bare_write(const fs::path& target, const std::string& content) {
  const fs::path tmp = folder() / ".bare.tmp";
  int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  for (std::size_t off = 0; off < content.size();) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n <= 0) std::abort();
    off += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), target.c_str());
  int dir = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

void BM_BareWrite64MiB(benchmark::State& state) {
  const std::string content(kSize, 'b');
  for (auto _ : state) bare_write(folder() / "bare.bin", content);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_WriteAtomically64MiB(benchmark::State& state) {
  const std::string content(kSize, 'a');
  pexora::shell::AtomicWriter writer;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = content;  // the writer takes its content by move
    state.ResumeTiming();
    if (!writer.write(folder() / "atomic.bin", std::move(copy))) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Keeps the mean real time of each run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

// Alternating runs share the disk's state fairly; the median damps other writers' noise.
BENCHMARK(BM_BareWrite64MiB)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_WriteAtomically64MiB)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(5)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto bare = reporter.medians["BM_BareWrite64MiB"], atomic = reporter.medians["BM_WriteAtomically64MiB"];
  if (bare > 0) std::printf("atomic write / bare sequence (medians): %.3f\n", atomic / bare);
  std::error_code ec;
  fs::remove_all(folder(), ec);
  benchmark::Shutdown();
}
