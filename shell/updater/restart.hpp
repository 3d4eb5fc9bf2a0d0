#pragma once
// Starting the installed version again.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace pexora::shell::updater {

// This process's arguments after the program name.
std::vector<std::string> own_arguments();

// Starts `executable` with `args`, detached; used when the event loop can no longer restart.
// A failure is also written on standard error, as nobody else will hear of it.
Status start_installed_version(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace pexora::shell::updater
