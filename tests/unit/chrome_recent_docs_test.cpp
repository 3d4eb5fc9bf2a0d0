#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "shell/recent_docs.hpp"
#include "tests/unit/close_access.hpp"

namespace pexora::shell {
namespace {

using platform::fake::FakeApp;

// Concatenates n copies of unit, and n of zero or less gives an empty string; it builds titles at
// and around the length limit.
std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(RecentDocuments, CleansIdsAndTitles) {
  struct Case {
    const char* name;
    std::vector<RecentDocumentEntry> in;
    std::vector<RecentDocumentEntry> want;
  };
  // Ids are trimmed, including U+3000, and the first of any repeat wins. Titles are trimmed, and a
  // blank title becomes the fixed placeholder. The limit is 80 characters counted as code points,
  // not bytes: 81 become 79 plus an ellipsis, which is 80 again. Ill-formed bytes survive in a
  // title within the limit but become U+FFFD once it is cut, e.g. "\xff" plus 100 'x' gives
  // U+FFFD, 78 'x' and the ellipsis.
  const std::vector<Case> cases = {
      {"trimmed ids, first wins", {{" a ", "A"}, {"a", "B"}}, {{"a", "A"}}},
      {"blank id dropped, not counted", {{"  ", "x"}, {"", "y"}, {"\u3000", "z"}, {"b", "B"}}, {{"b", "B"}}},
      {"blank titles", {{"a", ""}, {"b", " \t\u00a0"}}, {{"a", "未命名文档"}, {"b", "未命名文档"}}},
      {"title trimmed", {{"a", "  Plan \n"}}, {{"a", "Plan"}}},
      {"100 characters cut", {{"a", repeat("x", 100)}}, {{"a", repeat("x", 79) + "…"}}},
      {"80 characters kept", {{"a", repeat("x", 80)}}, {{"a", repeat("x", 80)}}},
      {"81 characters cut", {{"a", repeat("x", 81)}}, {{"a", repeat("x", 79) + "…"}}},
      {"80 Chinese characters kept", {{"a", repeat("脑", 80)}}, {{"a", repeat("脑", 80)}}},
      {"81 Chinese characters cut", {{"a", repeat("脑", 81)}}, {{"a", repeat("脑", 79) + "…"}}},
      {"80 characters after trailing white space kept",
       {{"a", repeat("x", 80) + repeat(" ", 5000)}},
       {{"a", repeat("x", 80)}}},
      {"ill-formed bytes of a cut title replaced",
       {{"a", "\xff" + repeat("x", 100)}},
       {{"a", "\uFFFD" + repeat("x", 78) + "…"}}},
      {"ill-formed bytes of a short title kept", {{"a", "\xffx"}}, {{"a", "\xffx"}}},
      {"inner NUL kept in the store", {{"a", std::string("x\0y", 3)}}, {{"a", std::string("x\0y", 3)}}},
  };
  // Each case reports its name on failure, so one table covers all the rules.
  for (const auto& c : cases) {
    auto got = clean_recent_documents(c.in);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].id, c.want[i].id) << c.name;
      EXPECT_EQ(got[i].title, c.want[i].title) << c.name;
    }
  }
}

// Ten distinct ids, with a spaced repeat of "0" inserted after "1". The repeat trims to "0" and is
// dropped without taking a place, so ids 0 to 5 are kept and 6 to 9 fall past the limit of six.
TEST(RecentDocuments, KeepsTheFirstSixSkippingRepeats) {
  std::vector<RecentDocumentEntry> in;
  for (int i = 0; i < 10; ++i) {
    in.push_back({std::to_string(i), "t" + std::to_string(i)});
    if (i == 1) in.push_back({" 0 ", "again"});
  }
  std::vector<std::string> ids;
  for (const auto& entry : clean_recent_documents(in)) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

class DockMenuTest : public ::testing::Test {
 protected:
  // The store and the handshake are registered before the window is added; build_dock_menu and the
  // item actions look them up in the app state.
  DockMenuTest() {
    app.state().add(store);
    app.state().add(handshake);
    main = app.add_window({.label = "main"});
  }
  void sync(const std::vector<RecentDocumentEntry>& entries) { sync_recent_documents(app, entries); }

  FakeApp app;
  std::shared_ptr<RecentDocumentsStore> store = std::make_shared<RecentDocumentsStore>();
  // app must stay declared before this member, because members are built in declaration order and
  // this initializer takes the app.
  std::shared_ptr<CloseHandshake> handshake = std::make_shared<CloseHandshake>(app);
  std::shared_ptr<platform::fake::FakeWindow> main;
};

// Each sync replaces the list instead of appending to it. After the second call only the cleaned "
// c " remains, and its blank title has become the placeholder. The store's mutex is held while its
// entries are read.
TEST_F(DockMenuTest, SyncReplacesTheStoredList) {
  sync({{"a", "A"}, {"b", "B"}});
  sync({{" c ", ""}});
  std::lock_guard lock(store->mu);
  ASSERT_EQ(store->entries.size(), 1u);
  EXPECT_EQ(store->entries[0].id, "c");
  EXPECT_EQ(store->entries[0].title, "未命名文档");
}

// With no entries the menu holds only the new-document and home items, both enabled, both with an
// action and neither tagged.
TEST_F(DockMenuTest, WithoutEntriesHoldsTheTwoFixedItems) {
  auto menu = build_dock_menu(app);
  ASSERT_EQ(menu.items.size(), 2u);
  EXPECT_EQ(menu.items[0].title, "新建文档");
  EXPECT_EQ(menu.items[0].launcher_action, "dock-new-document");
  EXPECT_EQ(menu.items[1].title, "返回首页");
  EXPECT_EQ(menu.items[1].launcher_action, "dock-home");
  for (const auto& item : menu.items) {
    EXPECT_TRUE(item.enabled && item.action);
    EXPECT_FALSE(item.tag.has_value());
  }
}

// Two entries make six items: the two fixed ones, a separator, a disabled heading with no action,
// then one item per entry tagged with its index. NUL bytes kept in the store are dropped from the
// menu title, so "a\0b\0" shows as "ab".
TEST_F(DockMenuTest, EntriesFollowASeparatorAndADisabledHeading) {
  sync({{"d1", "Plan"}, {"d2", std::string("a\0b\0", 4)}});
  auto menu = build_dock_menu(app);
  ASSERT_EQ(menu.items.size(), 6u);
  EXPECT_TRUE(menu.items[2].separator);
  const auto& heading = menu.items[3];
  EXPECT_EQ(heading.title, "最近打开");
  EXPECT_FALSE(heading.enabled);
  EXPECT_TRUE(heading.launcher_action.empty());
  EXPECT_FALSE(heading.action);
  EXPECT_FALSE(heading.tag.has_value());
  EXPECT_EQ(menu.items[4].title, "Plan");
  EXPECT_EQ(menu.items[5].title, "ab");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(menu.items[4 + i].launcher_action, "dock-open-recent");
    EXPECT_EQ(menu.items[4 + i].tag, i);
    EXPECT_TRUE(menu.items[4 + i].enabled);
  }
}

// Before each action the window is hidden and minimised. Each action must leave exactly two
// events, the lifecycle event from showing the main window and then the payload. Items 5 and 4 run
// out of order to show that each tag picks its own id, and " d1 " arrives trimmed.
TEST_F(DockMenuTest, ActionsShowTheMainWindowFirstThenSendTheExactPayload) {
  sync({{" d1 ", "Plan"}, {"d2", "Notes"}});
  auto menu = build_dock_menu(app);
  // A close that hid the window makes showing it visible in the event log.
  CloseHandshakeTestAccess::fields(*handshake).hidden_close_epoch = 7;
  struct Case {
    std::size_t item;
    const char* payload;
  };
  for (const Case& c : {Case{0, R"({"kind":"new-document"})"}, Case{1, R"({"kind":"home"})"},
                        Case{5, R"({"kind":"open-recent","documentId":"d2"})"},
                        Case{4, R"({"kind":"open-recent","documentId":"d1"})"}}) {
    app.clear_events();
    main->s.visible = false;
    main->s.minimized = true;
    menu.items[c.item].action(menu.items[c.item]);
    auto events = app.events();
    ASSERT_EQ(events.size(), 2u) << c.payload;
    EXPECT_EQ(events[0].event, "pexora://lifecycle");
    EXPECT_EQ(events[1].event, "pexora://dock-action");
    EXPECT_EQ(events[1].payload.dump(), c.payload);
    EXPECT_TRUE(main->s.visible);
    EXPECT_FALSE(main->s.minimized);
  }
}

// An old menu's actions resolve their tag against the list built last. Tag 1 points past the
// single new entry and sends nothing, tag 0 now sends d3, and tag -1 sends nothing, which leaves
// exactly one event.
TEST_F(DockMenuTest, TagsReferToTheMenuBuiltLast) {
  sync({{"d1", "Plan"}, {"d2", "Notes"}});
  auto old_menu = build_dock_menu(app);
  sync({{"d3", "Other"}});
  build_dock_menu(app);
  auto stale = old_menu.items[5];  // tag 1: beyond the new list
  stale.action(stale);
  auto first = old_menu.items[4];  // tag 0 now names d3
  first.action(first);
  auto negative = old_menu.items[4];
  negative.tag = -1;
  negative.action(negative);
  auto events = app.events_named("pexora://dock-action");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"kind":"open-recent","documentId":"d3"})");
}

// Activation is accepted even before ready, but it does nothing then. Once ready, index 1 opens
// d2, and index 2 lies past the two entries and sends nothing.
TEST_F(DockMenuTest, LauncherActionsRunTheMenusItemsOnceReady) {
  sync({{"d1", "Plan"}, {"d2", "Notes"}});
  bool ready = false;
  add_dock_launcher_actions(app, [&] { return ready; });
  EXPECT_TRUE(app.activate_launcher_action("dock-home"));
  EXPECT_TRUE(app.events().empty());  // not ready yet: no menu
  ready = true;
  EXPECT_TRUE(app.activate_launcher_action("dock-open-recent", 1));
  EXPECT_TRUE(app.activate_launcher_action("dock-open-recent", 2));  // no such item
  EXPECT_TRUE(app.activate_launcher_action("dock-new-document"));
  auto events = app.events_named("pexora://dock-action");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(), R"({"kind":"open-recent","documentId":"d2"})");
  EXPECT_EQ(events[1].payload.dump(), R"({"kind":"new-document"})");
}

}  // namespace
}  // namespace pexora::shell
