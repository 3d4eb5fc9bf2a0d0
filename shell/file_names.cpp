/*
 * Turns any suggested name into one file name. It takes the last path component and replaces each
 * reserved code point with one underscore. Dots and spaces are trimmed from both ends, and device
 * stems get an underscore in front.
 */
#include "shell/file_names.hpp"

#include "platform/utf8.hpp"
#include "shell/path_parts.hpp"

namespace pexora::shell {

namespace {

constexpr std::string_view kFallbackName = "export.pexora";

bool reserved(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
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
  // Only the part before the first dot counts, uppercased in ASCII: "nul.txt" gives stem "NUL" and
  // becomes "_nul.txt", while "COM0" and "CONSOLE" pass unchanged.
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
  // Bytes that are not UTF-8 stay as they are.
  for (std::size_t i = 0; i < in.size();) {
    const auto step = platform::next_utf8(in, i);
    if (step.valid && reserved(step.code_point)) {
      text += '_';
    } else {
      text.append(in, i, step.length);
    }
    i += step.length;
  }

  std::size_t b = text.find_first_not_of(". ");
  // A name made only of dots and spaces, such as "..", falls back to export.pexora.
  if (b == std::string::npos) return std::string(kFallbackName);
  std::size_t e = text.find_last_not_of(". ");
  text = text.substr(b, e - b + 1);

  if (reserved_stem(text)) return "_" + text;
  return text;
}

}  // namespace pexora::shell
