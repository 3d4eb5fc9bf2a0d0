#pragma once
// Start-up: the order in which the process assembles the application and hands it to
// the shell (shell/shell.hpp) that owns its state.
#include <string>
#include <vector>

#include "platform/application_spec.hpp"

namespace pexora::shell {

// Reads the command line (args[0] is the program), configures and builds the
// application on `backend`, and runs the event loop; answers the exit status.
int run(const std::vector<std::string>& args, platform::Backend& backend);

}  // namespace pexora::shell
