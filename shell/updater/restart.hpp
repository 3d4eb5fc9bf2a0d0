#pragma once
// Starting the installed version again.
#include <string>
#include <vector>

namespace pexora::shell::updater {

// This process's arguments after the program name.
std::vector<std::string> own_arguments();

}  // namespace pexora::shell::updater
