#pragma once
// Start-up: the order in which the process assembles the application, the set-up step
// and the handler of application-level events.
#include <string>
#include <vector>

#include "platform/application_spec.hpp"

namespace pexora::shell {

// Reads the command line (args[0] is the program), configures and builds the
// application on `backend`, and runs the event loop; answers the exit status.
int run(const std::vector<std::string>& args, platform::Backend& backend);

// The set-up step, once, on the main thread when the configured windows exist.
Status shell_setup(platform::App& app);

// Application-level events.
void on_run_event(platform::App& app, platform::RunEvent& event);

}  // namespace pexora::shell
