#pragma once
// Installing a verified update archive (.tar.gz with the application folder under one
// top folder) over the installed application folder, and restarting into it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace pexora::shell::updater {

// The file that marks a folder as this application's own installation; it holds the
// application identifier.
inline constexpr const char* kAppMarker = ".pexora-app";

// The exit code of the exit request that restarts into the new version.
inline constexpr int kRestartExitCode = 0;

struct InstallTarget {
  std::filesystem::path folder;      // the installed application folder
  std::filesystem::path executable;  // relative to `folder`
};

// The folder of the running executable (or `folder_override`), accepted only when its
// marker names `identifier`: nothing else is ever replaced.
Result<InstallTarget> find_install_target(const std::string& identifier,
                                          const std::optional<std::filesystem::path>& folder_override);

// What an archive may unpack to; past either, the unpack stops.
struct UnpackLimits {
  std::uint64_t bytes = std::uint64_t{2} << 30;
  std::uint64_t entries = 100000;
};

// Unpacks the archive into `destination` (an existing empty folder), dropping the top
// folder. Refuses absolute paths, "..", special files and links that lead outside.
Status unpack_update_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
                             const UnpackLimits& limits = {});

// A file-system step of the swap; failures carry the errno as their code.
using PathStep = std::function<Status(const std::filesystem::path& a, const std::filesystem::path& b)>;
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps two paths in one step (renameat2 with RENAME_EXCHANGE).
Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

struct InstallOptions {
  UnpackLimits limits;
  PathStep exchange = exchange_paths;
  PathStep rename = rename_path;
};

// Unpacks beside the installed folder and swaps the two in one step, so the installed
// path always holds a whole application; only where the file system cannot exchange
// does it fall back to two renames. On failure the installed folder is in place (or the
// text says where it was left) and the failure's code is the errno of the step that
// failed, if any. Answers the new executable's path.
Result<std::filesystem::path> install_archive(const InstallTarget& target, std::span<const std::uint8_t> archive,
                                              const std::string& identifier, const InstallOptions& options = {});

}  // namespace pexora::shell::updater
