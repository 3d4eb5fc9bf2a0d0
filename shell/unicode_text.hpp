#pragma once
// The Unicode White_Space trimming the page's texts get.
#include <string>
#include <string_view>

namespace pexora::shell {

bool is_unicode_white_space(char32_t cp);
// The text without White_Space code points at both ends; the inside, ill-formed bytes
// included, is left as it is. A view into `text`: nothing is copied.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace pexora::shell
