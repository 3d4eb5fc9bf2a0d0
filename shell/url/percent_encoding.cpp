/*
 * Implements the URL Standard's percent-encode sets as a membership test per code point. The
 * encoder escapes a code point's UTF-8 bytes only when the code point is in the chosen set, and
 * the decoder turns valid %XX escapes back into bytes.
 */
#include "shell/url/percent_encoding.hpp"

#include "platform/utf8.hpp"

namespace pexora::shell::url {

namespace {

// Returns -1 for any non-hex character, which percent_decode treats as no escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool in_query_set(char32_t cp) { return cp == ' ' || cp == '"' || cp == '#' || cp == '<' || cp == '>'; }
bool in_path_set(char32_t cp) { return in_query_set(cp) || cp == '?' || cp == '`' || cp == '{' || cp == '}'; }

}  // namespace

bool in_encode_set(char32_t cp, EncodeSet set) {
  // C0 controls, DEL and all non-ASCII belong to every set, so a non-ASCII code point is always
  // escaped.
  if (cp < 0x20 || cp > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return cp == ' ' || cp == '"' || cp == '<' || cp == '>' || cp == '`';
    case EncodeSet::Query:
      return in_query_set(cp);
    case EncodeSet::SpecialQuery:
      return in_query_set(cp) || cp == '\'';
    case EncodeSet::Path:
      return in_path_set(cp);
    case EncodeSet::Userinfo:
      // The range '[' through '^' covers '[', '\', ']' and '^'.
      return in_path_set(cp) || cp == '/' || cp == ':' || cp == ';' || cp == '=' || cp == '@' ||
             (cp >= '[' && cp <= '^') || cp == '|';
  }
  return true;
}

// Example: 'é' (U+00E9) is outside ASCII, so it is written as "%C3%A9" in uppercase hex, while 'a'
// is appended as is.
void percent_encode(std::string& out, char32_t cp, EncodeSet set) {
  if (!in_encode_set(cp, set)) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  static const char* hex = "0123456789ABCDEF";
  std::string bytes;
  platform::append_utf8(bytes, cp);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int hi, lo;
    // Needs two hex digits after the '%'; a trailing "%4" or a "%zz" stays literal. Example:
    // "%41b" gives "Ab".
    if (bytes[i] == '%' && i + 2 < bytes.size() && (hi = hex_value(bytes[i + 1])) >= 0 &&
        (lo = hex_value(bytes[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

}  // namespace pexora::shell::url
