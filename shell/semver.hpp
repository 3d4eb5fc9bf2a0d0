#pragma once
// Semantic versions (semver.org 2.0: major.minor.patch[-pre][+build]) and their precedence;
// the configuration and the updater share them.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexora::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // ignored by precedence

  bool operator==(const SemanticVersion&) const = default;  // every part, build included

  // The canonical text: major.minor.patch[-pre][+build].
  std::string text() const;
};

// Strict parse; nullopt when the text is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
// Parses after removing leading "v" characters.
std::optional<SemanticVersion> parse_version_text(std::string_view text);
// Precedence: build metadata does not count.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace pexora::shell
