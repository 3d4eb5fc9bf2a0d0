#pragma once
// The two content security policies of the configuration, as single-line texts.
#include <string>
#include <string_view>

namespace pexora::manifest {

// Served with every page; `boot_script_hash` is index.html's inline script source.
std::string production_policy(std::string_view boot_script_hash);
// For a build that loads its pages from the development server; never served here.
std::string development_policy();

}  // namespace pexora::manifest
