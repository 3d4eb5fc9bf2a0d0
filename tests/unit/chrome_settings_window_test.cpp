#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "shell/settings_window.hpp"

namespace pexora::shell {
namespace {

using platform::Theme;
using platform::fake::FakeApp;

// Trimming covers Unicode spaces such as U+3000 and U+00A0. After that the match is exact and
// case-sensitive. Anything else, including absent or empty input, falls back to "general".
TEST(SettingsSection, KeepsOnlyTheFourWordsAfterTrimming) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "general"},    {"", "general"},
      {"general", "general"},       {"storage", "storage"},
      {" \t storage\n", "storage"}, {"\u3000updates\u00a0", "updates"},
      {"Storage", "general"},       {"shortcuts", "shortcuts"},
      {"account", "account"},       {"accounts", "general"},
      {"stor age", "general"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_settings_section(in), want) << in.value_or("<absent>");
}

// Only the exact string "en" gives the English title. Upper case, a region suffix, a leading space
// or no language at all give the Chinese title.
TEST(SettingsTitle, EnglishOnlyForExactlyEn) {
  EXPECT_EQ(settings_window_title("en"), "Settings");
  for (const std::optional<std::string>& lang :
       {std::optional<std::string>(), std::optional<std::string>("zh"), std::optional<std::string>("EN"),
        std::optional<std::string>("en-US"), std::optional<std::string>(" en")})
    EXPECT_EQ(settings_window_title(lang), "偏好设置");
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  Status open(const std::optional<std::string>& section, std::optional<bool> dark,
              const std::optional<std::string>& language) {
    return open_settings_window(app, section, dark, language);
  }

  FakeApp app;
};

// A new window gets its trimmed section only through the URL, so no section event is sent.
// dark=true sets the Dark theme.
TEST_F(SettingsWindowTest, CreatesTheWindowWithItsAttributesAndNoEvent) {
  EXPECT_TRUE(open(" storage ", true, "en").ok());
  auto w = app.fake_window("settings");
  ASSERT_TRUE(w);
  const auto& c = w->config();
  EXPECT_EQ(c.url, "index.html?window=settings&section=storage");
  EXPECT_EQ(c.title, "Settings");
  EXPECT_EQ(c.width, 680);
  EXPECT_EQ(c.height, 520);
  EXPECT_EQ(c.min_width, 560);
  EXPECT_EQ(c.min_height, 420);
  EXPECT_TRUE(c.resizable && c.decorations && c.centered && c.drag_drop_enabled && c.visible);
  EXPECT_FALSE(c.overlay_titlebar || c.transparent || c.hidden_title);
  EXPECT_EQ(c.theme, Theme::Dark);
  EXPECT_TRUE(app.events_named("pexora://settings-section").empty());
}

// With no dark value, a new window has no theme and an existing window's theme is left alone. An
// explicit false sets Light.
TEST_F(SettingsWindowTest, ThemeFollowsDarkOnlyWhenGiven) {
  ASSERT_TRUE(open(std::nullopt, std::nullopt, std::nullopt).ok());
  auto w = app.fake_window("settings");
  EXPECT_EQ(w->config().theme, std::nullopt);
  EXPECT_EQ(w->config().title, "偏好设置");
  w->s.theme = Theme::Dark;
  ASSERT_TRUE(open("general", std::nullopt, std::nullopt).ok());
  EXPECT_EQ(w->s.theme, Theme::Dark);
  ASSERT_TRUE(open("general", false, std::nullopt).ok());
  EXPECT_EQ(w->s.theme, Theme::Light);
}

// The second call finds the window the first one made. The URL keeps the first section and the
// title follows the second call's language. The second section goes out as a single event with an
// empty target.
TEST_F(SettingsWindowTest, TwoQuickCallsMakeOneWindowAndTheSecondSectionArrivesByEvent) {
  EXPECT_TRUE(open("account", std::nullopt, "zh").ok());
  EXPECT_TRUE(open("updates", std::nullopt, "en").ok());
  ASSERT_EQ(app.windows().size(), 1u);
  auto w = app.fake_window("settings");
  EXPECT_EQ(w->config().url, "index.html?window=settings&section=account");
  EXPECT_EQ(w->s.title, "Settings");
  auto events = app.events_named("pexora://settings-section");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[0].payload, Json("updates"));
}

// A page that does not listen yet reads its section from its address: the event would pass
// it by, so it is loaded again at the section asked for last.
TEST_F(SettingsWindowTest, APageThatDoesNotListenYetIsLoadedAtTheLastSection) {
  // Each later call while not listening reloads the page at its own section. The events are still
  // sent, as the list of sent payloads shows below.
  ASSERT_TRUE(open("account", std::nullopt, "zh").ok());
  auto w = app.fake_window("settings");
  ASSERT_TRUE(open("updates", std::nullopt, "zh").ok());
  ASSERT_TRUE(open(" storage", std::nullopt, "zh").ok());
  EXPECT_EQ(w->pages, (std::vector<std::string>{"index.html?window=settings&section=updates",
                                                "index.html?window=settings&section=storage"}));

  // Once it listens, the event alone moves it.
  w->listening = {"pexora://settings-section"};
  // While the page listens, no page is loaded, so pages stays at two.
  ASSERT_TRUE(open("shortcuts", std::nullopt, "zh").ok());
  EXPECT_EQ(w->pages.size(), 2u);
  std::vector<Json> sent;
  for (const auto& e : app.events_named("pexora://settings-section")) sent.push_back(e.payload);
  EXPECT_EQ(sent, (std::vector<Json>{Json("updates"), Json("storage"), Json("shortcuts")}));
}

// Every restore step runs, in the order unminimize, show, focus and retitle, even when show fails.
// The call still succeeds, and the section event follows because the page listens.
TEST_F(SettingsWindowTest, ExistingWindowIsRestoredEvenWhenStepsFail) {
  auto w = app.add_window({.label = "settings", .title = "old"});
  w->s.minimized = true;
  w->s.visible = false;
  w->failing = {"show"};
  w->listening = {"pexora://settings-section"};
  EXPECT_TRUE(open("storage", std::nullopt, "en").ok());
  EXPECT_FALSE(w->s.minimized);
  EXPECT_TRUE(w->s.focused);
  EXPECT_EQ(w->s.title, "Settings");
  EXPECT_EQ((std::vector<std::string>{"unminimize", "show", "set_focus", "set_title"}), w->calls);
  ASSERT_EQ(app.events_named("pexora://settings-section").size(), 1u);
}

// A failed creation returns its error and does not stop the next call from creating the window.
TEST_F(SettingsWindowTest, CreationFailureRejectsAndTheNextCallCreates) {
  app.fail_create_window = true;
  EXPECT_EQ(open("general", std::nullopt, std::nullopt).error(), "open_settings_window: cannot create window");
  app.fail_create_window = false;
  EXPECT_TRUE(open("general", std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(app.fake_window("settings"));
}

}  // namespace
}  // namespace pexora::shell
