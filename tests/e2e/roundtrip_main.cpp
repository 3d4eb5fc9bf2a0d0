// The e2e application with extra commands for the benches, consulted before the command
// table: "bench_echo" answers its raw body, so the page can time the call road alone
// (bench/roundtrip_ratio.sh); "bench_count" answers the size of its raw body or of its
// `text` argument, and "bench_stalls" watches the main loop (bench/large_call.sh). For
// bench/read_file_ratio.sh the file named by PEXORA_BENCH_READ_PATH is readable by
// fs:read_file from the start. Never part of the released executable.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

namespace {

using namespace pexora;
using Clock = std::chrono::steady_clock;

// Watches the main loop with a 1 ms timer: the longest time between two turns is the
// longest the loop was held by one piece of work.
struct StallWatch {
  guint source = 0;
  Clock::time_point last;
  double max_ms = 0;
  int over_20ms = 0;

  void start() {
    if (source) return;
    last = Clock::now();
    source = g_timeout_add(
        1, [](gpointer self) { return static_cast<StallWatch*>(self)->tick(); }, this);
  }
  void stop() {
    if (source) g_source_remove(source);
    source = 0;
  }
  gboolean tick() {
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last).count();
    max_ms = std::max(max_ms, ms);
    over_20ms += ms > 20 ? 1 : 0;
    last = now;
    return G_SOURCE_CONTINUE;
  }
  Json take() {
    Json out{{"maxMs", max_ms}, {"over20ms", over_20ms}};
    max_ms = 0;
    over_20ms = 0;
    return out;
  }
};

bool bench_command(StallWatch& watch, platform::CommandCall& call) {
  if (call.name == "bench_echo") {
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload)) {
      call.reply.resolve_bytes(std::string(bytes->begin(), bytes->end()));
    } else {
      call.reply.reject("bench_echo takes bytes");
    }
    return true;
  }
  if (call.name == "bench_count") {
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload)) {
      call.reply.resolve(Json(bytes->size()));
    } else {
      auto& args = std::get<Json>(call.payload);
      auto text = args.find("text");
      call.reply.resolve(
          Json(text != args.end() && text->is_string() ? text->get_ref<const std::string&>().size() : 0));
    }
    return true;
  }
  if (call.name == "bench_stalls") {
    const auto* args = std::get_if<Json>(&call.payload);
    const Json watching = args && args->is_object() ? args->value("watch", Json()) : Json();
    if (watching == true) watch.start();
    if (watching == false) watch.stop();
    call.reply.resolve(watch.take());
    // Splits the shell's marks of its own main-thread work (PEXORA_MAIN_WORK) by period.
    std::printf("PEXORA_MAIN_WORK period 0\n");
    std::fflush(stdout);
    return true;
  }
  return false;
}

class EchoBackend : public platform::Backend {
 public:
  explicit EchoBackend(platform::Backend& inner) : inner_(inner) {}

  Result<std::unique_ptr<platform::BuiltApp>> build(platform::ApplicationSpec spec) override {
    spec.commands = [this, table = std::move(spec.commands)](platform::App& app, platform::CommandCall& call) {
      if (bench_command(watch_, call)) return true;
      return table ? table(app, call) : false;
    };
    if (const char* path = std::getenv("PEXORA_BENCH_READ_PATH")) {
      spec.setup = [setup = std::move(spec.setup), file = std::string(path)](platform::App& app) -> Status {
        app.allow_fs_path(file, false);
        return setup ? setup(app) : Status{};
      };
    }
    return inner_.build(std::move(spec));
  }

 private:
  platform::Backend& inner_;
  StallWatch watch_;
};

}  // namespace

int main(int argc, char** argv) {
  auto gtk = platform::gtk::make_backend();
  EchoBackend backend(*gtk);
  return shell::run(std::vector<std::string>(argv, argv + argc), backend);
}
