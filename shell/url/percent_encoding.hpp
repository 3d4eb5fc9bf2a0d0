#pragma once
// The percent-encode sets of the URL Standard and the encoder over code points.
#include <string>
#include <string_view>

namespace pexora::shell::url {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(char32_t cp, EncodeSet set);
// Appends the code point's UTF-8 bytes, each as %XX when the code point is in `set`.
void percent_encode(std::string& out, char32_t cp, EncodeSet set);
// Decodes %XX sequences of hex digits; everything else stays.
std::string percent_decode(std::string_view bytes);

}  // namespace pexora::shell::url
