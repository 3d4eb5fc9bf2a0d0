#include "shell/updater/restart.hpp"

#include <fstream>
#include <sstream>

namespace pexora::shell::updater {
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

}  // namespace pexora::shell::updater
