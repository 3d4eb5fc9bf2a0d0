#pragma once
// The compiled, read-only application context: configuration, product information,
// capabilities and the embedded front end.
#include <memory>
#include <string>
#include <vector>

#include "platform/application_spec.hpp"
#include "platform/json.hpp"
#include "shell/manifest/capabilities.hpp"
#include "shell/manifest/embedded_files.hpp"
#include "shell/semver.hpp"

namespace pexora::manifest {

// The version of a compiled constant: a text that does not parse throws std::runtime_error.
shell::SemanticVersion require_semantic_version(std::string_view text);

// The custom schemes of the shell: pages, the command channel and local files.
inline constexpr const char* kPageScheme = "pexora";
inline constexpr const char* kIpcScheme = "pexora-ipc";
// The local-file scheme that both policies name; this build serves nothing on it.
inline constexpr const char* kAssetScheme = "pexora-asset";
inline constexpr const char* kLocalOrigin = "pexora://localhost";

// The desktop framework this shell runs on (our platform layer), named in the package
// description and answered by "app:framework_version".
inline constexpr const char* kFrameworkName = "pexora-platform";
inline constexpr const char* kFrameworkVersion = "1.0.0";

struct ApplicationConfig {
  std::string product_name;                     // "岚芽脑图"
  std::string version;                          // "0.8.1"
  std::string identifier;                       // the deployment's
  std::vector<platform::WindowConfig> windows;  // the main window
  std::string production_policy;
  std::string development_policy;
  bool freeze_prototype = false;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::string minimum_macos;
  std::string minimum_ios;
  Json updater;  // "updater" facility settings: endpoints, pubkey, requireSignedVersion, windows
};

struct ProductInfo {
  std::string name;
  std::string version;  // parsed semantic version, written back as text
  std::string authors;
  std::string description;
  std::string module_name;
};

struct ApplicationContext {
  ApplicationConfig config;
  ProductInfo product;
  const EmbeddedFrontend* frontend = nullptr;
  CapabilityTable capabilities;
  PermissionCatalogue permissions;
  std::vector<std::uint8_t> default_icon_rgba;  // 32 x 32 x 4
};

// Throws std::runtime_error when a compiled constant does not parse.
std::unique_ptr<ApplicationContext> build_context(const EmbeddedFrontend& frontend);
std::unique_ptr<ApplicationContext> build_context_shim(const EmbeddedFrontend& frontend);

// The process-wide context, set once by start-up before the application is built.
void set_app_context(std::unique_ptr<ApplicationContext> context);
const ApplicationContext& app_context();
bool has_app_context();

}  // namespace pexora::manifest
