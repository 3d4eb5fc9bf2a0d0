#include <gtest/gtest.h>

#include <set>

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

  bool allowed(std::string_view op, std::string_view window, const platform::Origin& origin = kLocal) {
    return check_capability(table, op, window, window, origin).ok();
  }
};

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

TEST_F(Capabilities, TableShape) {
  std::set<std::string> names;
  std::size_t main = 0, settings = 0;
  for (const auto& [op, grants] : table.allowed) {
    names.insert(op);
    for (const auto& g : grants) {
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_TRUE(g.local);
      ASSERT_EQ(g.windows.size(), 1u);
      main += g.windows[0] == "main";
      settings += g.windows[0] == "settings";
    }
  }
  EXPECT_EQ(main, 76u);
  EXPECT_EQ(settings, 16u);
  EXPECT_EQ(names.size(), 76u);  // no name granted twice under different spellings
  for (auto op : ops::kRefusedOperations) EXPECT_EQ(names.count(std::string(op)), 0u) << op;
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.app_group_present);
}

TEST_F(Capabilities, RefusalNamesTheOperationAsSent) {
  auto st = check_capability(table, "window:minimize", "settings", "settings", kLocal);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(),
            "window:minimize not allowed: the capability table grants it to no window of this label and origin");
  EXPECT_EQ(check_capability(table, "Window:Minimize", "main", "main", kLocal).error().rfind("Window:Minimize ", 0),
            0u);
}

TEST_F(Capabilities, OtherLabelsRemotePagesAndShellCommandsGetNothing) {
  for (std::string_view label : {"", "other", "main2", "Main", "settings-1", "mai", "*"}) {
    EXPECT_FALSE(allowed(ops::kAppVersion, label)) << label;
    EXPECT_FALSE(allowed(ops::kWindowMinimize, label)) << label;
  }
  EXPECT_FALSE(allowed(ops::kAppVersion, "main", kRemote));
  EXPECT_FALSE(allowed(ops::kMenuNew, "main", kRemote));
  EXPECT_FALSE(allowed("update_status", "main", kRemote));
  EXPECT_FALSE(allowed("update_status", "main"));
  // Grants name windows only: the web view's label neither grants nor refuses.
  EXPECT_FALSE(check_capability(table, ops::kEventEmit, "elsewhere", "main", kLocal).ok());
  EXPECT_TRUE(check_capability(table, ops::kEventEmit, "main", "elsewhere", kLocal).ok());
}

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
  t.denied["event:emit"].push_back([] {
    CapabilityGrant g;
    g.windows = {"doc-locked"};
    return g;
  }());

  EXPECT_TRUE(check_capability(t, "event:emit", "doc-1", "", kLocal).ok());
  EXPECT_FALSE(check_capability(t, "event:emit", "doc", "", kLocal).ok());
  EXPECT_FALSE(check_capability(t, "event:emit", "doc-locked", "", kLocal).ok());
  EXPECT_TRUE(
      check_capability(t, "app:name", "main", "", {platform::OriginKind::Remote, "https://a.example.com/x"}).ok());
  EXPECT_FALSE(
      check_capability(t, "app:name", "main", "", {platform::OriginKind::Remote, "https://example.org/"}).ok());
  EXPECT_FALSE(check_capability(t, "app:name", "main", "", kLocal).ok());
}

}  // namespace
}  // namespace pexora::manifest
