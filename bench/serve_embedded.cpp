// Serving a page and a 1 MB script from the embedded table, against bare Brotli
// decompression of the same bytes. Prints the ratios at the end (goal: at most 1.2).
#include "shell/manifest/serve_embedded.hpp"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/framework.hpp"
#include "shell/manifest/context.hpp"

namespace {

using namespace pexora::manifest;

// The output buffer starts at the encoder's worst-case bound and is trimmed to the size the
// encoder reports.
std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Script-like text that compresses about as well as a bundled chunk does.
std::string big_script(std::size_t size) {
  std::string out;
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator, so every run builds the same script.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  static const char* const words[] = {"const", "let", "function", "return", "this", "node", "map", "editor",
                                      "=>",    "if",  "else",     "await",  "new",  "Set",  "id",  "children"};
  while (out.size() < size) {
    // Each token is one of the 16 words, then "v" and a number below 5000; about one token in
    // seven ends a line.
    out += words[next() % 16];
    out += ' ';
    out += "v" + std::to_string(next() % 5000);
    out += (next() % 7 == 0) ? ";\n" : " ";
  }
  // The loop can overshoot, so the text is cut to exactly `size`, possibly mid-token.
  out.resize(size);
  return out;
}

// Holds every buffer that the embedded table and the context point into, so it must stay in place
// once built; the single static instance in fixture() keeps it alive and unmoved.
struct Fixture {
  std::string page, script;
  std::string page_z, script_z;
  std::vector<std::string> hash_text;
  std::vector<std::string_view> hashes;
  EmbeddedFile files[2];
  EmbeddedFrontend frontend{};
  std::unique_ptr<ApplicationContext> context;

  Fixture() {
    // Reads the built page from the source tree as raw bytes.
    std::ifstream in(std::string(PEXORA_SOURCE_DIR) + "/web/dist/index.html", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    page = text.str();
    script = big_script(1 << 20);
    page_z = compress(page);
    script_z = compress(script);
    // As many script hashes as the full front end carries.
    for (int i = 0; i < 87; ++i) {
      char h[64];
      std::snprintf(h, sizeof h, "'sha256-%043dA='", i);
      hash_text.emplace_back(h);
    }
    // The views are taken only after hash_text is complete, because growing the vector earlier
    // could move the strings and leave the views dangling.
    for (const auto& h : hash_text) hashes.push_back(h);
    files[0] = {"/assets/big.js", script_z};
    files[1] = {"/index.html", page_z};
    frontend.files = files;
    frontend.file_count = 2;
    frontend.script_hashes = hashes.data();
    frontend.script_hash_count = hashes.size();
    // The context is built from the table, then pointed at this fixture's own frontend, which
    // lives as long as the static fixture.
    context = build_context(frontend);
    context->frontend = &frontend;
  }
};

Fixture& fixture() {
  // Constructed on the first call only; later calls return the same instance.
  static Fixture f;
  return f;
}

// A fresh buffer per run, as each request needs its own.
void bare(benchmark::State& state, const std::string& compressed, std::size_t size) {
  for (auto _ : state) {
    // The buffer is sized to the known uncompressed length, so one decompression call fills it.
    std::string out(size, '\0');
    std::size_t n = out.size();
    BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &n,
                            reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
}

void serve(benchmark::State& state, const char* url) {
  auto& f = fixture();
  for (auto _ : state) {
    // Each request carries the local origin, as a page of the application would send it.
    auto r = serve_embedded_file(*f.context, {url, pexora::platform::kLocalOrigin});
    benchmark::DoNotOptimize(r);
  }
}

void BM_BareIndexHtml(benchmark::State& s) { bare(s, fixture().page_z, fixture().page.size()); }
// The root address, measured against bare decompression of the page.
void BM_ServeIndexHtml(benchmark::State& s) { serve(s, "pexora://localhost/"); }
void BM_BareScript1MB(benchmark::State& s) { bare(s, fixture().script_z, fixture().script.size()); }
void BM_ServeScript1MB(benchmark::State& s) { serve(s, "pexora://localhost/assets/big.js"); }

BENCHMARK(BM_BareIndexHtml);
BENCHMARK(BM_ServeIndexHtml);
BENCHMARK(BM_BareScript1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeScript1MB)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // One figure per benchmark: the single run, or the median of repetitions.
      if (!r.aggregate_name.empty() && r.aggregate_name != "median") continue;
      // GetAdjustedRealTime answers in the run's own unit; microsecond runs are scaled to
      // nanoseconds so the two sides compare, for example 250 µs becomes 250000.
      double scale = r.time_unit == benchmark::kMicrosecond ? 1e3 : 1;
      ns[r.run_name.function_name] = r.GetAdjustedRealTime() * scale;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();  // compress outside the timed runs
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* serve, const char* bare) {
    // A ratio is printed only when both figures were recorded, for instance not when a filter
    // skipped one, and the bare time is above zero.
    if (reporter.ns.count(serve) && reporter.ns.count(bare) && reporter.ns[bare] > 0)
      std::printf("%-18s %.2fx bare decompression (goal <= 1.20)\n", serve, reporter.ns[serve] / reporter.ns[bare]);
  };
  ratio("BM_ServeIndexHtml", "BM_BareIndexHtml");
  ratio("BM_ServeScript1MB", "BM_BareScript1MB");
  benchmark::Shutdown();
  return 0;
}
