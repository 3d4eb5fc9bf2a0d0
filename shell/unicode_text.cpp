#include "shell/unicode_text.hpp"

#include "platform/utf8.hpp"

namespace pexora::shell {

bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Work on bytes so that ill-formed parts inside stay exactly as given.
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto step = platform::next_utf8(text, begin);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  // The end follows the last character that is not white space, or not well formed.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto step = platform::next_utf8(text, i);
    i += step.length;
    if (!step.valid || !is_unicode_white_space(step.code_point)) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pexora::shell
