#pragma once
// UTF-8 walking and the Unicode White_Space trimming the page's texts get.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.hpp"

namespace pexora::shell {

// Decodes UTF-8; each byte of an ill-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
using platform::append_utf8;
std::string encode_utf8(std::u32string_view text);

bool is_unicode_white_space(char32_t cp);
// Removes White_Space code points at both ends; the inside is left as it is.
std::string trim_unicode_white_space(std::string_view text);

}  // namespace pexora::shell
