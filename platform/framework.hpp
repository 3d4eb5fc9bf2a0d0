#pragma once
// The framework's own names: what it calls itself, the schemes it registers and the
// origin of the pages it serves.
namespace pexora::platform {

inline constexpr const char* kFrameworkName = "pexora-platform";
inline constexpr const char* kFrameworkVersion = "1.0.0";

// Pages, the command channel and local files.
inline constexpr const char* kPageScheme = "pexora";
inline constexpr const char* kIpcScheme = "pexora-ipc";
// The local-file scheme that the pages' policies name; nothing is served on it.
inline constexpr const char* kAssetScheme = "pexora-asset";
inline constexpr const char* kLocalOrigin = "pexora://localhost";

}  // namespace pexora::platform
