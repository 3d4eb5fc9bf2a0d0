// Decoding a save call whose argument carries 64 MiB of Base64 text: the body is
// parsed and the record decoded into a SaveRequest. Reports throughput (bytes/s over
// the body) and the peak of live heap bytes beyond the body, as copies of the payload.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/ipc_json.hpp"
#include "shell/command_args.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  auto now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  auto peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

constexpr std::size_t kPayload = 64u << 20;

const std::string& body() {
  static const std::string text = [] {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64(kPayload, 'A');
    for (std::size_t i = 0; i < b64.size(); ++i) b64[i] = alphabet[(i * 7 + i / 64) & 63];
    return R"({"request":{"suggestedName":"导出.png","bytesBase64":")" + b64 + "\"}}";
  }();
  return text;
}

void BM_DecodeSaveCall(benchmark::State& state) {
  const std::string& text = body();
  double peak_copies = 0;
  for (auto _ : state) {
    const std::size_t base = g_live.load();
    g_peak.store(base);
    auto parsed = pexora::platform::parse_call_arguments(text);
    if (!parsed) state.SkipWithError(parsed.error().c_str());
    pexora::platform::Payload payload = std::move(parsed.value());
    pexora::shell::CommandArgs args("save_atomically", payload);
    auto request = args.save_request("request");
    if (!request) state.SkipWithError(request.error().c_str());
    benchmark::DoNotOptimize(request->bytes_base64.data());
    peak_copies = static_cast<double>(g_peak.load() - base) / static_cast<double>(kPayload);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_extra_copies"] = peak_copies;
}
BENCHMARK(BM_DecodeSaveCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The general-purpose parser on the same body, for reference.
void BM_PlainParserReference(benchmark::State& state) {
  const std::string& text = body();
  for (auto _ : state) {
    auto j = pexora::Json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainParserReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

BENCHMARK_MAIN();
