#pragma once
// UTF-8 checks for names and paths that come from the file system as raw bytes.
#include <string>
#include <string_view>

namespace pexora::shell {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace pexora::shell
