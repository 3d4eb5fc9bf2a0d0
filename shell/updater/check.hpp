#pragma once
// The update check: the manifest request, the manifest's rules and the version rule.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/updater/state.hpp"

namespace pexora::shell::updater {

enum class CheckFailure { Config, Manifest, Network, TargetNotFound, Signature, Other };

struct CheckFailureInfo {
  const char* code;
  const char* text;
};
CheckFailureInfo describe(CheckFailure failure);

struct CheckRequest {
  std::vector<std::string> endpoints;
  std::string current_version;
  RequestSettings request;
};

struct CheckResult {
  std::optional<FoundUpdate> update;  // empty with no failure: no update
  std::optional<CheckFailure> failure;
  std::string detail;  // for logs
};

CheckResult run_update_check(const CheckRequest& request);

// Reads a manifest against the running version: an update, no update (nullopt) or a failure.
struct ManifestReading {
  std::optional<FoundUpdate> update;
  std::optional<CheckFailure> failure;
  std::string detail;
};
ManifestReading read_manifest(const Json& manifest, const std::string& current_version, const RequestSettings& request);

// The platform keys tried in order.
std::vector<std::string> platform_keys();
const char* build_arch();

bool valid_rfc3339(std::string_view text);
// Trimmed notes cut to at most 8,192 bytes on a character boundary plus "..."; nullopt when empty.
std::optional<std::string> release_notes_text(std::string_view notes);

}  // namespace pexora::shell::updater
