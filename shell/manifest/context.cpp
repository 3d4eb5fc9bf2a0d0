#include "shell/manifest/context.hpp"

#include <stdexcept>

#include "shell/manifest/content_policy.hpp"
#include "shell/manifest/default_icon.hpp"
#include "shell/manifest/deployment.hpp"
#include "shell/semver.hpp"

namespace pexora::manifest {

namespace {

constexpr const char* kProductName = "岚芽脑图";
constexpr const char* kVersion = "0.8.1";
constexpr const char* kDevServer = "http://localhost:5173/";

std::unique_ptr<ApplicationContext> g_context;

// The development server must be an http address on the loopback interface.
void require_dev_server(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  bool ok = url.substr(0, kHttp.size()) == kHttp;
  auto rest = url.substr(kHttp.size());
  auto slash = rest.find('/');
  auto host_port = rest.substr(0, slash);
  auto colon = host_port.rfind(':');
  auto host = host_port.substr(0, colon);
  ok = ok && colon != std::string_view::npos && (host == "localhost" || host == "127.0.0.1");
  auto port = host_port.substr(colon + 1);
  ok = ok && !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
  if (!ok) throw std::runtime_error("invalid development server address: " + std::string(url));
}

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
  shell::SemanticVersion version = require_semantic_version(kVersion);
  config.identifier = deployment.identifier;
  config.windows.push_back(main_window());
  config.production_policy = production_policy(frontend.boot_script_hash);
  config.development_policy = development_policy();
  config.freeze_prototype = false;
  require_dev_server(kDevServer);
  config.dev_url = kDevServer;
  config.frontend_dist = "../../web/dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.minimum_macos = "10.13";
  config.minimum_ios = "15.0";
  config.updater = updater_settings(deployment);

  context->permissions = build_permission_catalogue();
  context->capabilities = build_capability_table();

  context->product.name = kProductName;
  context->product.version = version.text();
  context->product.authors = "Pexora";
  context->product.description = std::string(kProductName) + " Quirnbay desktop shell (" + kFrameworkName + " " +
                                 std::to_string(require_semantic_version(kFrameworkVersion).major) + ")";
  context->product.module_name = "pexora_desktop";

  context->frontend = &frontend;
  const auto& icon = default_icon_rgba();
  context->default_icon_rgba.assign(icon.begin(), icon.end());
  return context;
}

std::unique_ptr<ApplicationContext> build_context_shim(const EmbeddedFrontend& frontend) {
  return build_context(frontend);
}

void set_app_context(std::unique_ptr<ApplicationContext> context) { g_context = std::move(context); }
const ApplicationContext& app_context() { return *g_context; }
bool has_app_context() { return g_context != nullptr; }

}  // namespace pexora::manifest
