/*
 * Gives this process's command line without its first entry, the program name, for restarting.
 */
#include "shell/updater/restart.hpp"

#include "platform/small_file.hpp"

namespace pexora::shell::updater {
std::vector<std::string> own_arguments() {
  std::vector<std::string> args = platform::own_command_line();
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace pexora::shell::updater
