#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexora::shell::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // ignored by precedence

  bool operator==(const SemVer&) const = default;  // every part, build included
};

// Strict parse; nullopt when the text is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);
// Parses after removing leading "v" characters.
std::optional<SemVer> parse_version_text(std::string_view text);
// Precedence: build metadata does not count.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace pexora::shell::updater
