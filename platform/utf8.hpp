#pragma once
// UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) with one
// policy for bytes that are not UTF-8:
//  - where input is validated (a command's JSON, a key file, a saved state, a file name),
//    it is refused: is_valid_utf8 answers false;
//  - where text is decoded (page addresses, served pages, titles, URLs), each maximal
//    subpart of an ill-formed sequence becomes one U+FFFD, as the Encoding Standard's
//    decoder does: "a\xE2\x82z" reads "a\uFFFDz" (E2 82 is a cut-off start), while
//    "\xE0\x80" reads two U+FFFD (no sequence begins E0 80).
// Decoded text never carries ill-formed bytes on.
#include <cstddef>
#include <string>
#include <string_view>

namespace pexora::platform {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct Utf8Step {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes read: the sequence, or the maximal ill-formed subpart (>= 1)
  bool valid;
};

// Reads one code point at `i` (< text.size()). Inline: the command reader runs it per byte.
inline Utf8Step next_utf8(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return {kReplacementCharacter, k, false};
    const unsigned char b = byte(i + k);
    if (b < lo || b > hi) return {kReplacementCharacter, k, false};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view bytes);
// Decodes with replacement (above); valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);
std::u32string decode_utf8(std::string_view bytes);

// The longest prefix of at most `limit` bytes that does not end inside a character: the
// cut steps back over continuation bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// Appends one code point (the caller passes only scalar values).
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(std::u32string_view text);

}  // namespace pexora::platform
