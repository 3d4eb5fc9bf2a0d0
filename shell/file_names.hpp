#pragma once
#include <string>
#include <string_view>

namespace pexora::shell {

// One usable file name from any suggestion: the final path component, with control and
// reserved characters replaced, ends trimmed and device names escaped; never fails.
std::string sanitize_file_name(std::string_view name);

}  // namespace pexora::shell
