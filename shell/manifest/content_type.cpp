/*
 * Picks the content type of a served file from its path and its bytes. Sniffing tries fixed byte
 * signatures in order and then a leading HTML tag, and the extension lookup maps a small set of
 * extensions. choose_content_type prefers a sniffed type, except that an ".svg" path always keeps
 * its extension type.
 */
#include "shell/manifest/content_type.hpp"

#include <array>
#include <cctype>

namespace pexora::manifest {

namespace {

bool starts(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

using namespace std::string_view_literals;

// An HTML start after white space: one of the tag openings, case-insensitive, followed by
// a space or ">".
bool html_start(std::string_view bytes) {
  static constexpr std::array kOpenings = {"<!DOCTYPE HTML"sv,
                                           "<HTML"sv,
                                           "<HEAD"sv,
                                           "<SCRIPT"sv,
                                           "<IFRAME"sv,
                                           "<H1"sv,
                                           "<DIV"sv,
                                           "<FONT"sv,
                                           "<TABLE"sv,
                                           "<A"sv,
                                           "<STYLE"sv,
                                           "<TITLE"sv,
                                           "<B"sv,
                                           "<BODY"sv,
                                           "<BR"sv,
                                           "<P"sv,
                                           "<!--"sv};
  std::size_t i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f'))
    ++i;
  bytes.remove_prefix(i);
  for (auto opening : kOpenings) {
    // The bytes must be longer than the opening so the character after it can be read; "<p" alone
    // at the end never matches.
    if (bytes.size() <= opening.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < opening.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(bytes[k])) == opening[k];
    char after = bytes[opening.size()];
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view b) {
  // Signatures are tried in this order and the first match wins; a buffer shorter than a signature
  // never matches it.
  if (starts(b, "\0asm"sv)) return "application/wasm";
  if (starts(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts(b, "GIF87a"sv) || starts(b, "GIF89a"sv)) return "image/gif";
  if (starts(b, "\xff\xd8\xff"sv)) return "image/jpeg";
  // WebP needs 12 bytes, since its marker is read at offset 8.
  if (b.size() >= 12 && starts(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (starts(b, "\0\0\1\0"sv)) return "image/vnd.microsoft.icon";
  if (starts(b, "wOFF"sv) || starts(b, "wOF2"sv)) return "application/font-woff";
  if (starts(b, "\0\1\0\0\0"sv)) return "application/font-sfnt";
  if (starts(b, "OTTO"sv)) return "application/font-sfnt";
  if (starts(b, "%PDF-"sv)) return "application/pdf";
  if (starts(b, "\x1f\x8b\x08"sv)) return "application/gzip";
  if (starts(b, "PK\x03\x04"sv)) return "application/zip";
  if (html_start(b)) return "text/html";
  return std::nullopt;
}

std::string_view content_type_by_extension(std::string_view path) {
  // The extension is whatever follows the last dot anywhere in the path and is compared
  // case-sensitively, so "main.JS" falls through to text/html.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto ext = path.substr(dot + 1);
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "bin") return "application/octet-stream";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  // Any other extension, including an empty one after a trailing dot, is served as text/html.
  return "text/html";
}

std::string_view choose_content_type(std::string_view requested_path, std::string_view bytes) {
  auto by_extension = content_type_by_extension(requested_path);
  // An ".svg" path skips sniffing, so SVG content that begins with an HTML-like tag is still
  // served as image/svg+xml.
  if (requested_path.size() >= 4 && requested_path.substr(requested_path.size() - 4) == ".svg") return by_extension;
  // A sniffed type overrides the extension: "logo.txt" holding PNG bytes is served as image/png.
  if (auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  return by_extension;
}

}  // namespace pexora::manifest
