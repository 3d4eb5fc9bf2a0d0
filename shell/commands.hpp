#pragma once
// The table of the shell's own commands.
#include "platform/app.hpp"

namespace pexora::shell {

// Answers whether the name is a command of the table (the call is then answered,
// at once or by a task).
bool dispatch_command(platform::App& app, platform::CommandCall& call);

}  // namespace pexora::shell
