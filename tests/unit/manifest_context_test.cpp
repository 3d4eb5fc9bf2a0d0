/*
 * Checks the ApplicationContext that build_context makes from the embedded frontend: its
 * configuration and product values, the window icon, the single main window, the updater settings
 * and the one-line content security policy. It also checks the parsing of semantic versions. Each
 * test builds its own context, and the expected values come from this test executable's deployment
 * and from shell::kProjectVersion.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/manifest/capabilities.hpp"
#include "shell/manifest/context.hpp"
#include "shell/manifest/deployment.hpp"
#include "shell/semver.hpp"
#include "shell/version.hpp"

namespace pexora::manifest {
namespace {

TEST(ApplicationContextBuild, ConfigurationAndProductValues) {
  auto c = build_context(embedded_frontend());
  // Pointer equality: the context refers to the same frontend object it was built from.
  EXPECT_EQ(c->frontend, &embedded_frontend());
  EXPECT_EQ(c->config.product_name, "岚芽脑图");
  EXPECT_EQ(c->config.version, shell::kProjectVersion);
  EXPECT_EQ(c->config.identifier, "org.pexora.test");  // this executable's deployment

  EXPECT_EQ(c->product.name, "岚芽脑图");
  EXPECT_EQ(c->product.version, shell::kProjectVersion);
  EXPECT_EQ(c->product.authors, "Pexora");
  EXPECT_EQ(c->product.description, "岚芽脑图 Quirnbay desktop shell (pexora-platform 1)");
  EXPECT_EQ(c->product.module_name, "pexora_desktop");

  // The grants themselves are written out in the capability tests; here the context carries them.
  auto names = [](const CapabilityTable& t) {
    std::vector<std::string> out;
    for (const auto& [op, grants] : t.allowed) out.push_back(op);
    return out;
  };
  // Compares only the operation names, in map order; the grants themselves are checked in the
  // capability tests.
  EXPECT_EQ(names(c->capabilities), names(build_capability_table()));
}

// The application icon's 32 x 32 image: a rounded tile, so its corners are clear and its
// middle is drawn.
TEST(ApplicationContextBuild, DefaultWindowIconIsTheIconAt32Pixels) {
  auto c = build_context(embedded_frontend());
  const auto icon = c->config.default_window_icon;
  // The icon is raw RGBA, four bytes per pixel, so 32 * 32 * 4 = 4096 bytes.
  ASSERT_EQ(icon.size(), 32u * 32u * 4u);
  auto alpha = [&](int x, int y) {
    // Byte offset of the alpha channel for pixel (x, y); for example, (16, 4) gives (4 * 32 + 16)
    // * 4 + 3 = 579.
    return icon[(static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4 + 3];
  };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 4), 255);
}

TEST(ApplicationContextBuild, MainWindowRecord) {
  auto c = build_context(embedded_frontend());
  // Exactly one window is configured, so the record checked below is the whole list.
  ASSERT_EQ(c->config.windows.size(), 1u);
  const auto& w = c->config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "岚芽脑图");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 720);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_TRUE(w.overlay_titlebar);
  EXPECT_TRUE(w.hidden_title);
  ASSERT_TRUE(w.traffic_light_position);
  EXPECT_EQ(w.traffic_light_position->x, 16);
  EXPECT_EQ(w.traffic_light_position->y, 18);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.window_material);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.centered);
  // No theme is set on the window.
  EXPECT_FALSE(w.theme.has_value());
  EXPECT_TRUE(w.visible && w.focused && w.resizable && w.decorations);
  EXPECT_TRUE(w.maximizable && w.minimizable && w.closable);
}

TEST(ApplicationContextBuild, UpdaterSettingsComeFromTheDeployment) {
  auto c = build_context(embedded_frontend());
  Json expected = {{"endpoints", {"https://updates.test/desktop/latest.json"}},
                   {"pubkey", std::string(deployment().update_pubkey)},
                   {"requireSignedVersion", true},
                   {"windows", {{"installMode", "passive"}}}};
  // Compares the serialized text, so a difference in key order or formatting also fails the test,
  // not just a difference in values.
  EXPECT_EQ(c->config.updater.dump(), expected.dump());
  // Requires the deployment key to be present, so that the comparison above cannot pass with an
  // empty key on both sides.
  EXPECT_FALSE(deployment().update_pubkey.empty());
}

TEST(ApplicationContextBuild, PolicyIsASingleLineInTableOrder) {
  auto c = build_context(embedded_frontend());
  const std::string boot(embedded_frontend().boot_script_hash);
  // Confirms that a hash is actually present before it is joined into the expected policy.
  ASSERT_EQ(boot.size(), 53u);
  EXPECT_EQ(c->config.production_policy,
            "default-src 'self' customprotocol: pexora-asset:; "
            "img-src 'self' pexora-asset: http://pexora-asset.localhost https://pexora-asset.localhost data: blob: "
            "https:; "
            "media-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src 'self' blob: pexora-ipc: http://pexora-ipc.localhost https://pexora-ipc.localhost https: "
            "wss:; "
            "script-src 'self' 'wasm-unsafe-eval' " +
                boot +
                "; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'self'; "
                "frame-ancestors 'none'");
}

// Accepts three numeric parts with an optional pre-release and build metadata. Rejects two or four
// parts, a leading zero in a numeric part or numeric pre-release identifier ("1.0.0-0a" is
// alphanumeric and allowed), an empty pre-release, build or identifier, a "v" prefix, the empty
// string and a part too large to hold.
TEST(SemanticVersionParse, AcceptsSemverAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.8.1", true},
      {"1.0.0-rc.1", true},
      {"1.0.0-alpha+build.7", true},
      {"10.20.30+meta", true},
      {"1.0.0-0a", true},
      {"0.8", false},
      {"0.8.1.2", false},
      {"01.0.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"v1.0.0", false},
      {"1..0", false},
      {"", false},
      {"1.0.0-a..b", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    auto v = shell::parse_semantic_version(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      // A parsed version must print back exactly as its input.
      EXPECT_EQ(v->text(), c.text);
    }
  }
  // require_semantic_version turns a failed parse into a std::runtime_error.
  EXPECT_THROW(require_semantic_version("0.8"), std::runtime_error);
}

}  // namespace
}  // namespace pexora::manifest
