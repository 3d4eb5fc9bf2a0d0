#pragma once
// The Unicode White_Space trimming the page's texts get.
#include <string>
#include <string_view>

namespace pexora::shell {

bool is_unicode_white_space(char32_t cp);
// Removes White_Space code points at both ends; the inside, ill-formed bytes included, is
// left as it is.
std::string trim_unicode_white_space(std::string_view text);

}  // namespace pexora::shell
