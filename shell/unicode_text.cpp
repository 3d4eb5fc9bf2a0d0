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
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    auto step = platform::next_utf8(text, begin);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    auto step = platform::next_utf8(text, start);
    if (!step.valid || step.length != end - start || !is_unicode_white_space(step.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pexora::shell
