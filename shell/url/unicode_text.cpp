/*
 * Decodes and encodes UTF-8 and trims Unicode White_Space. sequence_length is the one
 * well-formedness check that the decoder and the trimmer share: it rejects bad lead bytes,
 * truncated or broken continuations, overlong forms, surrogates and values past U+10FFFF.
 */
#include "shell/url/unicode_text.hpp"

namespace pexora::shell {

namespace {

// Length of the well-formed sequence starting at `i`, or 0.
std::size_t sequence_length(std::string_view s, std::size_t i, char32_t& cp) {
  // Callers pass only i < s.size(); the end check below guards the continuation bytes.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  std::size_t n;
  char32_t min;
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  } else if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, below the 0x800 minimum, so it is overlong and rejected; ED A0
  // 80 is the surrogate D800 and is rejected too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = sequence_length(text, i, cp);
    // Only one byte is skipped, so a truncated sequence like E2 82 yields two U+FFFD.
    if (n == 0) {
      out.push_back(U'\uFFFD');
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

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
      // U+2000 to U+200A are the remaining White_Space code points.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trim_unicode_white_space(std::string_view text) {
  // Work on bytes so that ill-formed parts inside stay exactly as given.
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    char32_t cp = 0;
    std::size_t n = sequence_length(text, begin, cp);
    if (n == 0 || !is_unicode_white_space(cp)) break;
    begin += n;
  }
  while (end > begin) {
    // Steps back over at most three continuation bytes to a possible lead byte. The sequence must
    // end exactly at end, or trimming stops. Example: a trailing U+3000 (E3 80 80) is found from
    // its last byte and removed.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp = 0;
    std::size_t n = sequence_length(text, start, cp);
    if (n != end - start || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace pexora::shell
