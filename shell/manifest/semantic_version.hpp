#pragma once
// Semantic versions (semver.org 2.0): MAJOR.MINOR.PATCH[-pre][+build].
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexora::manifest {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers
  std::string build;

  std::string text() const;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
// The same for compiled constants: a text that does not parse throws std::runtime_error.
SemanticVersion require_semantic_version(std::string_view text);

}  // namespace pexora::manifest
