/*
 * Parses and prints semantic versions. parse_semantic_version cuts off the build part at the first
 * "+", then the pre-release part at the first "-" of what remains, and finally reads three
 * dot-separated numbers. text() writes the parts back in the same form.
 */
#include "shell/manifest/semantic_version.hpp"

#include <charconv>

namespace pexora::manifest {

namespace {

bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool digit(char c) { return c >= '0' && c <= '9'; }
bool ident_char(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A numeric part: digits without a leading zero, fitting in 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // Rejects empty parts, parts with non-digits and parts with a leading zero; from_chars then
  // fails on values above 2^64 - 1, such as "18446744073709551616".
  if (s.empty() || !all_of(s, digit) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty text, "..", or a trailing "." yields an empty part, which fails here.
    if (part.empty() || !all_of(part, ident_char)) return std::nullopt;
    // Under the pre-release rule an all-digit part like "01" is refused, while "0a" passes.
    if (numeric_rule && all_of(part, digit) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The build part is taken first, so a "-" inside it belongs to the build. For example,
  // "1.2.3-rc-1+b.5" gives build "b.5", pre ["rc-1"] and core "1.2.3".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    if (!identifiers(build, false)) return std::nullopt;
    v.build = build;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::size_t d1 = text.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  // Fewer than two dots fails here; a third dot lands in the patch part and fails its digit check.
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, d1));
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace pexora::manifest
