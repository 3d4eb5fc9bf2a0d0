/*
 * Checks check_capability against the table from build_capability_table and against a small table
 * built by hand. The tests cover the grouped operation lists, the exact set of grants, the refusal
 * message, exact label and origin matching, glob window names, URL patterns for remote grants, and
 * deny entries. Each test gets a fresh table from the fixture, and the allowed helper uses a
 * single label for both window and web view; tests that need the two labels apart call
 * check_capability directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/manifest/capabilities.hpp"
#include "shell/manifest/grants.hpp"

namespace pexora::manifest {
namespace {

namespace ops = platform::ops;

const platform::Origin kLocal{platform::OriginKind::Local, "pexora://localhost/index.html"};
const platform::Origin kRemote{platform::OriginKind::Remote, "https://example.com/"};

class Capabilities : public ::testing::Test {
 protected:
  CapabilityTable table = build_capability_table();

  // Passes the same label as both the window label and the web view label, and defaults to the
  // local origin.
  bool allowed(std::string_view op, std::string_view window, const platform::Origin& origin = kLocal) {
    return check_capability(table, op, window, window, origin).ok();
  }
};

// The three lists come from grants and ops, so this test follows whatever those lists hold, while
// TableShape spells out the grants by name.
TEST_F(Capabilities, GrantMatchForBothWindows) {
  for (auto op : grants::kSharedOperations) {
    EXPECT_TRUE(allowed(op, "main")) << op;
    EXPECT_TRUE(allowed(op, "settings")) << op;
  }
  for (auto op : grants::kMainOnlyOperations) {
    EXPECT_TRUE(allowed(op, "main")) << op;
    EXPECT_FALSE(allowed(op, "settings")) << op;
  }
  for (auto op : ops::kRefusedOperations) {
    EXPECT_FALSE(allowed(op, "main")) << op;
    EXPECT_FALSE(allowed(op, "settings")) << op;
  }
}

// Flattens table.allowed into a map from operation to window labels, one label per grant. An
// operation granted to both windows must appear as two grants, stored as "main" before "settings".
TEST_F(Capabilities, TableShape) {
  // Every grant, written out: both windows first, then the main window's own.
  const std::vector<std::string> both = {
      "app:version",
      "app:name",
      "app:framework_version",
      "app:identifier",
      "app:bundle_type",
      "app:supports_multiple_windows",
      "app:register_listener",
      "app:remove_listener",
      "event:listen",
      "event:unlisten",
      "event:emit",
      "event:emit_to",
      "window:close",
      "window:set_focus",
      "window:set_theme",
      "window:set_title",
  };
  const std::vector<std::string> main_only = {
      "window:get_all_windows",
      "window:scale_factor",
      "window:inner_position",
      "window:outer_position",
      "window:inner_size",
      "window:outer_size",
      "window:is_fullscreen",
      "window:is_minimized",
      "window:is_maximized",
      "window:is_focused",
      "window:is_decorated",
      "window:is_resizable",
      "window:is_maximizable",
      "window:is_minimizable",
      "window:is_closable",
      "window:is_visible",
      "window:is_enabled",
      "window:is_always_on_top",
      "window:title",
      "window:theme",
      "window:current_monitor",
      "window:primary_monitor",
      "window:monitor_from_point",
      "window:available_monitors",
      "window:cursor_position",
      "window:activity_name",
      "window:scene_identifier",
      "window:minimize",
      "window:unminimize",
      "window:show",
      "window:toggle_maximize",
      "window:internal_toggle_maximize",
      "window:start_dragging",
      "window:set_background_color",
      "menu:new",
      "menu:append",
      "menu:prepend",
      "menu:insert",
      "menu:remove",
      "menu:remove_at",
      "menu:items",
      "menu:get",
      "menu:popup",
      "menu:create_default",
      "menu:set_as_app_menu",
      "menu:set_as_window_menu",
      "menu:set_as_app_windows_menu",
      "menu:set_as_app_help_menu",
      "menu:text",
      "menu:set_text",
      "menu:is_enabled",
      "menu:set_enabled",
      "menu:set_accelerator",
      "menu:is_checked",
      "menu:set_checked",
      "menu:set_icon",
      "resources:close",
      "dialog:open",
      "fs:read_file",
      "fs:stat",
  };
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& op : both) expected[op] = {"main", "settings"};
  // std::map orders the keys, so the order of the lists above does not matter, but the order of
  // the labels within each vector does.
  for (const auto& op : main_only) expected[op] = {"main"};

  std::map<std::string, std::vector<std::string>> granted;
  for (const auto& [op, grants] : table.allowed) {
    for (const auto& g : grants) {
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_TRUE(g.local);
      // Each grant must name exactly one window; a grant with several windows stops the test here.
      ASSERT_EQ(g.windows.size(), 1u);
      granted[op].push_back(g.windows[0]);
    }
  }
  // Vector equality also catches a window granted twice and grants stored in the other order.
  EXPECT_EQ(granted, expected);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.app_group_present);
}

TEST_F(Capabilities, RefusalNamesTheOperationAsSent) {
  auto st = check_capability(table, "window:minimize", "settings", "settings", kLocal);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(),
            "window:minimize not allowed: the capability table grants it to no window of this label and origin");
  // The capitalised name must be refused, and its message must begin with the name exactly as sent
  // followed by a space; rfind at position 0 tests only for that prefix.
  EXPECT_EQ(check_capability(table, "Window:Minimize", "main", "main", kLocal).error().rfind("Window:Minimize ", 0),
            0u);
}

TEST_F(Capabilities, OtherLabelsRemotePagesAndShellCommandsGetNothing) {
  // Labels must match exactly: a prefix, an extra suffix, a different case, the empty label and a
  // literal "*" all get nothing.
  for (std::string_view label : {"", "other", "main2", "Main", "settings-1", "mai", "*"}) {
    EXPECT_FALSE(allowed(ops::kAppVersion, label)) << label;
    EXPECT_FALSE(allowed(ops::kWindowMinimize, label)) << label;
  }
  EXPECT_FALSE(allowed(ops::kAppVersion, "main", kRemote));
  EXPECT_FALSE(allowed(ops::kMenuNew, "main", kRemote));
  // "update_status" is refused even for the main window on the local origin, because the table
  // holds no grant for it.
  EXPECT_FALSE(allowed("update_status", "main", kRemote));
  EXPECT_FALSE(allowed("update_status", "main"));
  // Grants name windows only: the web view's label neither grants nor refuses.
  EXPECT_FALSE(check_capability(table, ops::kEventEmit, "elsewhere", "main", kLocal).ok());
  EXPECT_TRUE(check_capability(table, ops::kEventEmit, "main", "elsewhere", kLocal).ok());
}

// Builds a table by hand to test matching that the built-in table never uses: a glob over window
// names, a grant only for remote origins, and a deny entry.
TEST_F(Capabilities, GlobPatternsAndRemoteGrantsInAHandMadeTable) {
  CapabilityTable t;
  CapabilityGrant glob;
  glob.windows = {"doc-*"};
  t.allowed["event:emit"].push_back(glob);
  CapabilityGrant remote;
  remote.windows = {"main"};
  remote.local = false;
  remote.url_pattern = "https://*.example.com/*";
  t.allowed["app:name"].push_back(remote);
  // The immediately invoked lambda builds a grant for the single window "doc-locked" inside the
  // call.
  t.denied["event:emit"].push_back([] {
    CapabilityGrant g;
    g.windows = {"doc-locked"};
    return g;
  }());

  EXPECT_TRUE(check_capability(t, "event:emit", "doc-1", "", kLocal).ok());
  // "doc" lacks the "-" that the pattern "doc-*" requires, so the glob does not match it.
  EXPECT_FALSE(check_capability(t, "event:emit", "doc", "", kLocal).ok());
  // "doc-locked" matches the allowed glob, but the deny entry for it wins.
  EXPECT_FALSE(check_capability(t, "event:emit", "doc-locked", "", kLocal).ok());
  EXPECT_TRUE(
      check_capability(t, "app:name", "main", "", {platform::OriginKind::Remote, "https://a.example.com/x"}).ok());
  EXPECT_FALSE(
      check_capability(t, "app:name", "main", "", {platform::OriginKind::Remote, "https://example.org/"}).ok());
  // The remote grant has local set to false, so the local origin gets nothing from it.
  EXPECT_FALSE(check_capability(t, "app:name", "main", "", kLocal).ok());
}

}  // namespace
}  // namespace pexora::manifest
