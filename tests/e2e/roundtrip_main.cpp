// The e2e application with one extra command for bench/roundtrip_ratio.sh: "bench_echo"
// answers its raw body before the command table is consulted, so the page can time the
// call road alone. For bench/read_file_ratio.sh the file named by PEXORA_BENCH_READ_PATH
// is readable by fs:read_file from the start. Never part of the released executable.
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

namespace {

using namespace pexora;

class EchoBackend : public platform::Backend {
 public:
  explicit EchoBackend(platform::Backend& inner) : inner_(inner) {}

  Result<std::unique_ptr<platform::BuiltApp>> build(platform::ApplicationSpec spec) override {
    spec.commands = [table = std::move(spec.commands)](platform::App& app, platform::CommandCall& call) {
      if (call.name != "bench_echo") return table ? table(app, call) : false;
      if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload)) {
        call.reply.resolve_bytes(std::string(bytes->begin(), bytes->end()));
      } else {
        call.reply.reject("bench_echo takes bytes");
      }
      return true;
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
};

}  // namespace

int main(int argc, char** argv) {
  auto gtk = platform::gtk::make_backend();
  EchoBackend backend(*gtk);
  return shell::run(std::vector<std::string>(argv, argv + argc), backend);
}
