/*
 * Parses an absolute URL string into a Url using a state machine after the URL Standard's basic
 * parser, without a base URL or state override; Url::href writes the result back. parse first
 * strips outer C0 controls and spaces and removes every tab and newline. It then walks the code
 * points with a pointer that states may move back to reprocess a character, and the loop runs once
 * past the end with kEof so each state can finish. Hosts go to parse_host, and each component is
 * percent-encoded with its own set as it is read.
 */
#include "shell/url/url.hpp"

#include <cstdint>

#include "platform/utf8.hpp"
#include "shell/url/host_parser.hpp"
#include "shell/url/percent_encoding.hpp"

namespace pexora::shell::url {

namespace {

// A position past either end reads as this value, which lies above the Unicode range.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Compares `a` lowercased with `b`, which must already be lowercase.
bool ascii_iequals(std::u32string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != static_cast<char32_t>(b[i])) return false;
  return true;
}

// Dot segments also match their percent-encoded forms, with either case of hex letter, because
// path segments are compared after encoding.
bool is_single_dot(std::u32string_view s) { return s == U"." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::u32string_view s) {
  return s == U".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

Error fail(const char* why) { return make_error(why); }

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// file and the non-special schemes have no default port.
std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

// A present host means an authority. Userinfo is written only when non-empty and the port only
// when set, so a port equal to the default never appears.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (has_opaque_path) {
    if (!path.empty()) out += path[0];
  } else {
    // Without a host, a path starting with an empty segment would print as "//" and read as an
    // authority. The "/." prevents that, e.g. segments "" and "p" give "/.//p".
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse(std::string_view text) {
  std::u32string all = platform::decode_utf8(text);
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  std::size_t b = 0, e = all.size();
  while (b < e && all[b] <= 0x20) ++b;
  while (e > b && all[e - 1] <= 0x20) --e;
  std::u32string input;
  input.reserve(e - b);
  // Tabs and newlines are removed anywhere, even inside components.
  for (std::size_t i = b; i < e; ++i)
    if (all[i] != 0x09 && all[i] != 0x0A && all[i] != 0x0D) input.push_back(all[i]);

  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t i) { return i >= 0 && i < n ? input[i] : kEof; };

  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = at(p);
    // Taken at each step because the scheme is only set when ':' is reached; before that it is
    // empty and not special.
    const bool special = url.is_special();
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::Scheme;
        } else {
          // Without a base URL, input that does not start with a letter cannot be parsed.
          return fail("missing scheme");
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = platform::encode_utf8(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.has_opaque_path = true;
            url.path.assign(1, "");
            state = State::OpaquePath;
          }
        } else {
          return fail("missing scheme");
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // Consumes "//" when present; otherwise the character is reprocessed by the next state,
        // which also skips any mix of slashes and backslashes.
        if (c == '/' && at(p + 1) == '/')
          ++p;
        else
          --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // A second '@' means the earlier one belonged to the userinfo, so it is re-added in
          // escaped form: "a@b@c" gives username "a%40b" and host "c".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            // The first ':' across all '@' pieces switches from username to password.
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, cp, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("missing host");
          // The buffer held the host. The pointer goes back to just before its first character,
          // and the loop's ++p lands on that character, so the Host state rereads it. Example: at
          // the '/' in "u@h/x" the buffer is "h", and p moves back two to the '@'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address, not to the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          // Non-special schemes get opaque hosts.
          auto host = parse_host(buffer, !special);
          if (!host) return fail("invalid host");
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special);
          if (!host) return fail("invalid host");
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so the sum cannot overflow: "65536" fails at its last
              // digit.
              if (port > 65535) return fail("invalid port");
            }
            auto dflt = default_port(url.scheme);
            if (dflt && *dflt == port)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;

      case State::File:
        // file URLs always have a host, which stays empty unless one is given after "//".
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter is kept in the buffer for the path.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return fail("invalid host");
            // A host of "localhost" is stored as the empty host.
            url.host = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        // For special schemes a leading slash or backslash is the separator and is consumed; any
        // other character starts the first segment.
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          // A ".." removes the previous segment. At the end of the input it also leaves an empty
          // last segment, so "/a/b/.." gives "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file path can be a drive letter, and its '|' is
            // normalised to ':'.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            std::string segment;
            for (char32_t cp : buffer) platform::append_utf8(segment, cp);
            url.path.push_back(std::move(segment));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // Encoded at once: segments compare with dot forms in encoded shape.
          std::string encoded;
          percent_encode(encoded, c, EncodeSet::Path);
          for (unsigned char ch : encoded) buffer.push_back(ch);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Opaque paths escape only controls and non-ASCII, into the single segment set up by the
          // Scheme state.
          percent_encode(url.path[0], c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Special schemes also escape '\''.
          percent_encode(*url.query, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    // The end is processed once as kEof before leaving, unless a state moved the pointer back, in
    // which case the walk continues from there.
    if (p >= n) break;
  }
  return url;
}

}  // namespace pexora::shell::url
