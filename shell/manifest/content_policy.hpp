#pragma once
// The content security policy the pages are served with, as a single-line text.
#include <string>
#include <string_view>

namespace pexora::manifest {

// Served with every page; `boot_script_hash` is index.html's inline script source.
std::string production_policy(std::string_view boot_script_hash);

}  // namespace pexora::manifest
