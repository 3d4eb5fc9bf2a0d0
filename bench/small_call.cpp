// The shell's own share of a small call: from the received call (name, JSON body, page
// origin) through the key check, argument reading, capability table and operation to
// the written answer, without WebKit. "app:version" takes the facility road,
// "platform_info" the shell's command table. Run under callgrind to see per-call work:
//   valgrind --tool=callgrind build/bench/bench_small_call --benchmark_min_time=0.05
#include <benchmark/benchmark.h>

#include "platform/fake/fake_app.hpp"
#include "platform/ipc_router.hpp"
#include "shell/commands.hpp"
#include "shell/manifest/capabilities.hpp"
#include "shell/manifest/context.hpp"

namespace {

using namespace pexora;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void run_calls(benchmark::State& state, const char* name) {
  static const auto context = manifest::build_context_shim(manifest::embedded_frontend());
  platform::InlineRuntime runtime;
  platform::fake::FakeApp app{nullptr, &runtime};
  app.add_window({.label = "main"});
  platform::IpcRouter router{
      kKey,
      [](std::string_view op, std::string_view window, std::string_view webview, const platform::Origin& origin) {
        return manifest::check_capability(context->capabilities, op, window, webview, origin);
      },
      shell::dispatch_command, nullptr, platform::AppInfo{"Product", "1.2.3"}};
  std::size_t answered = 0;
  for (auto _ : state) {
    platform::IncomingCall call;
    call.name = name;
    call.body = std::string("{}");
    call.window_label = "main";
    call.webview_label = "main";
    call.origin = {platform::OriginKind::Local, "pexora://localhost/index.html"};
    call.reply = platform::Reply([&answered](platform::ReplyValue v) {
      // The answer's body as the scheme handler writes it.
      std::string body = v.kind == platform::ReplyValue::Kind::JsonText ? std::move(v.text) : v.value.dump();
      answered += body.size();
    });
    router.receive(app, kKey, std::move(call));
  }
  if (answered == 0) state.SkipWithError("no answer");
}

void BM_AppVersion(benchmark::State& state) { run_calls(state, "app:version"); }
void BM_PlatformInfo(benchmark::State& state) { run_calls(state, "platform_info"); }

BENCHMARK(BM_AppVersion);
BENCHMARK(BM_PlatformInfo);

}  // namespace

BENCHMARK_MAIN();
