/*
 * Assembles the application context: a configuration with one main window, a production policy
 * built from the boot script hash, updater settings and the default icon, plus the capability
 * table, product information and a pointer to the front end. The project and framework versions
 * are parsed along the way, so a malformed constant makes build_context throw before any context
 * is returned.
 */
#include "shell/manifest/context.hpp"

#include <stdexcept>

#include "platform/framework.hpp"
#include "shell/manifest/content_policy.hpp"
#include "shell/manifest/default_window_icon.hpp"
#include "shell/manifest/deployment.hpp"
#include "shell/semver.hpp"
#include "shell/version.hpp"

namespace pexora::manifest {

namespace {

constexpr const char* kProductName = "岚芽脑图";
constexpr const char* kVersion = shell::kProjectVersion;

// The window opens at 1280 x 800 and can shrink to 720 x 480; the overlay titlebar, hidden title
// and traffic-light offset of 16, 18 are set on a transparent, decorated frame.
platform::WindowConfig main_window() {
  platform::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 1280;
  w.height = 800;
  w.min_width = 720;
  w.min_height = 480;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = true;
  w.centered = false;
  w.transparent = true;
  w.overlay_titlebar = true;
  w.hidden_title = true;
  w.traffic_light_position = platform::PhysicalPosition{16, 18};
  w.theme = std::nullopt;  // follows the system
  w.drag_drop_enabled = false;
  w.visible = true;
  w.focused = true;
  w.window_material = true;
  return w;
}

// Only one endpoint is listed; the deployment's string views are copied into owned strings for the
// JSON.
Json updater_settings(const Deployment& deployment) {
  Json updater = Json::object();
  updater["endpoints"] = Json::array({std::string(deployment.update_endpoint)});
  updater["pubkey"] = std::string(deployment.update_pubkey);
  updater["requireSignedVersion"] = true;
  updater["windows"] = Json{{"installMode", "passive"}};
  return updater;
}

}  // namespace

shell::SemanticVersion require_semantic_version(std::string_view text) {
  auto version = shell::parse_semantic_version(text);
  if (!version) throw std::runtime_error("invalid version: " + std::string(text));
  return *version;
}

std::unique_ptr<ApplicationContext> build_context(const EmbeddedFrontend& frontend) {
  auto context = std::make_unique<ApplicationContext>();
  const Deployment& deployment = manifest::deployment();

  ApplicationConfig& config = context->config;
  config.product_name = kProductName;
  config.version = kVersion;
  // The version is parsed here so that a malformed constant throws; config.version keeps the raw
  // text, while product.version gets the text rebuilt from the parsed parts.
  shell::SemanticVersion version = require_semantic_version(kVersion);
  config.identifier = deployment.identifier;
  config.windows.push_back(main_window());
  config.production_policy = production_policy(frontend.boot_script_hash);
  config.updater = updater_settings(deployment);
  config.default_window_icon = default_window_icon();

  context->capabilities = build_capability_table();

  context->product.name = kProductName;
  context->product.version = version.text();
  context->product.authors = "Pexora";
  // Only the framework version's major number appears, so a framework version "2.5.1" ends the
  // description in " 2)"; an unparsable one throws.
  context->product.description = std::string(kProductName) + " Quirnbay desktop shell (" + platform::kFrameworkName +
                                 " " + std::to_string(require_semantic_version(platform::kFrameworkVersion).major) +
                                 ")";
  context->product.module_name = "pexora_desktop";

  // This is stored as a raw pointer, so the front end must outlive the returned context.
  context->frontend = &frontend;
  return context;
}

std::unique_ptr<ApplicationContext> build_context_shim(const EmbeddedFrontend& frontend) {
  return build_context(frontend);
}

}  // namespace pexora::manifest
