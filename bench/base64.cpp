// Strict Base64 decoding and encoding of 64 MiB, in bytes of content per second.
#include "shell/base64.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

constexpr std::size_t kSize = 64 << 20;

// Built once on first use. The fixed seed gives the same bytes on every run, and each draw fills 8
// bytes; kSize is a multiple of 8, so no tail is left unfilled.
const std::string& content() {
  static const std::string bytes = [] {
    std::string s(kSize, '\0');
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
      auto v = rng();
      std::memcpy(s.data() + i, &v, 8);
    }
    return s;
  }();
  return bytes;
}

void BM_Encode64MiB(benchmark::State& state) {
  const std::string& bytes = content();
  // DoNotOptimize keeps the encoded result from being discarded as unused.
  for (auto _ : state) benchmark::DoNotOptimize(pexora::shell::base64_encode(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_DecodeStrict64MiB(benchmark::State& state) {
  // The text is encoded once, outside the loop, so only decoding is timed.
  const std::string text = pexora::shell::base64_encode(content());
  for (auto _ : state) {
    auto out = pexora::shell::base64_decode_strict(text);
    // The size check also flags a decode that succeeds but yields the wrong number of bytes.
    if (!out || out->size() != kSize) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The floor on this machine: a fresh 64 MiB buffer written once (page faults included).
void BM_CopyIntoFresh64MiB(benchmark::State& state) {
  const std::string& bytes = content();
  for (auto _ : state) benchmark::DoNotOptimize(std::string(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

// Each benchmark runs for at least two seconds, so the 64 MiB runs repeat enough to give a stable
// figure.
BENCHMARK(BM_CopyIntoFresh64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Encode64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeStrict64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
