// Placeholder until the command table lands; removed by its owner.
#include "shell/commands.hpp"

namespace pexora::shell {
bool dispatch_command(platform::App&, platform::CommandCall&) { return false; }
}  // namespace pexora::shell
