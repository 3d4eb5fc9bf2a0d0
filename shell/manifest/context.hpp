#pragma once
// The compiled, read-only application context: configuration, product information,
// capabilities and the embedded front end.
#include <cstdint>
#include <memory>
#include <span>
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

struct ApplicationConfig {
  std::string product_name;                     // "岚芽脑图"
  std::string version;                          // "0.8.1"
  std::string identifier;                       // the deployment's
  std::vector<platform::WindowConfig> windows;  // the main window
  std::string production_policy;
  Json updater;  // "updater" facility settings: endpoints, pubkey, requireSignedVersion, windows
  std::span<const std::uint8_t> default_window_icon;  // 32 x 32 RGBA, the application icon's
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
};

// Throws std::runtime_error when a compiled constant does not parse.
std::unique_ptr<ApplicationContext> build_context(const EmbeddedFrontend& frontend);
std::unique_ptr<ApplicationContext> build_context_shim(const EmbeddedFrontend& frontend);

}  // namespace pexora::manifest
