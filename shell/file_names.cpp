#include <string>

#include "shell/atomic_save.hpp"
#include "shell/path_parts.hpp"

namespace pexora::shell {

namespace {

constexpr std::string_view kFallbackName = "export.pexora";

bool reserved_byte(unsigned char c) {
  if (c < 0x20 || c == 0x7f) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// Device names that some file systems refuse whatever extension follows.
bool reserved_stem(std::string_view text) {
  std::string stem(text.substr(0, text.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  auto last = split_path(name).name;
  if (!last) return std::string(kFallbackName);
  const std::string& in = *last;

  std::string text;
  text.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    // U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(in[i + 1]) >= 0x80) {
      text += '_';
      ++i;
    } else {
      text += reserved_byte(c) ? '_' : static_cast<char>(c);
    }
  }

  std::size_t b = text.find_first_not_of(". ");
  if (b == std::string::npos) return std::string(kFallbackName);
  std::size_t e = text.find_last_not_of(". ");
  text = text.substr(b, e - b + 1);

  if (reserved_stem(text)) return "_" + text;
  return text;
}

}  // namespace pexora::shell
