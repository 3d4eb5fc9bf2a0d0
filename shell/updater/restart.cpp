#include "shell/updater/restart.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/spawn.hpp"

namespace pexora::shell::updater {
namespace fs = std::filesystem;

std::vector<std::string> own_arguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return args;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Status start_installed_version(const fs::path& executable, const std::vector<std::string>& args) {
  // A session of its own: the new version outlives this process.
  auto pid = platform::spawn_process(executable, args, {.new_session = true});
  if (!pid) {
    auto text = "start " + executable.string() + ": " + pid.error();
    std::fprintf(stderr, "pexora: %s\n", text.c_str());
    return make_error(std::move(text), pid.error_code());
  }
  return {};
}

}  // namespace pexora::shell::updater
