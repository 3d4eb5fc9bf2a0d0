#pragma once
// The updater's network, signature and archive work. It lives in a module of its own
// (libpexora-updater.so beside the executable), loaded on first use, so the shell starts
// without the TLS, archive and crypto libraries.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "shell/updater/check.hpp"
#include "shell/updater/download.hpp"
#include "shell/updater/install.hpp"

namespace pexora::shell::updater {

// Raised whenever the table below changes; a module of another build is refused.
inline constexpr int kBackendAbi = 2;

struct UpdaterBackend {
  int abi = kBackendAbi;
  CheckResult (*check)(const CheckRequest& request);
  DownloadResult (*download)(const FoundUpdate& update, platform::Clock& clock, const ProgressReport& report);
  Status (*verify)(const FoundUpdate& update, const std::vector<std::uint8_t>& bytes);
  Result<InstallTarget> (*find_target)(const std::string& identifier,
                                       const std::optional<std::filesystem::path>& folder_override);
  Result<std::filesystem::path> (*install)(const InstallTarget& target, std::span<const std::uint8_t> archive,
                                           const std::string& identifier);
};

// The module's one exported symbol.
inline constexpr const char* kBackendSymbol = "pexora_updater_backend";
inline constexpr const char* kBackendFile = "libpexora-updater.so";

}  // namespace pexora::shell::updater
