/*
 * Tests the window-chrome helpers against a FakeApp. They cover the haptic kind-to-pattern map,
 * the title-bar double-click setting and the action it takes, and document-edited and print calls
 * handed to the main thread. They also cover the fixed platform-info JSON and the external-URL
 * check that open_external_url relies on. The fake records window calls, the failures set through
 * failing, events and opened URIs, and the tests read these back. Work issued from another thread
 * waits in the fake's queue until pump runs it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "shell/window_appearance.hpp"
#include "shell/window_chrome.hpp"

namespace pexora::shell {
namespace {

using platform::fake::FakeApp;

// Only the exact lowercase kinds map to 1 and 2; case variants, trailing space and empty text give
// 0.
TEST(Haptics, KindsMapToPatternsExactly) {
  const std::vector<std::pair<std::string, int>> cases = {{"alignment", 1}, {"level", 2}, {"generic", 0},
                                                          {"Alignment", 0}, {"", 0},      {"level ", 0}};
  for (const auto& [kind, pattern] : cases) EXPECT_EQ(haptic_pattern(kind), pattern) << kind;
  FakeApp app;
  trigger_haptic(app, "alignment");  // no performer on this platform: nothing happens
}

// The setting is trimmed of Unicode spaces and compared without case. "Maximize", like empty,
// absent or split values, is not a known word and falls back to ToggleMaximize.
TEST(TitlebarDoubleClick, SettingIsTrimmedAndCaseBlind) {
  using A = TitlebarDoubleClickAction;
  const std::vector<std::pair<std::optional<std::string>, A>> cases = {
      {"Minimize", A::Minimize},
      {"minimize", A::Minimize},
      {"\u00a0MINIMIZE\n", A::Minimize},
      {" none ", A::None},
      {"None", A::None},
      {"toggle-maximize", A::ToggleMaximize},
      {"Maximize", A::ToggleMaximize},
      {"", A::ToggleMaximize},
      {std::nullopt, A::ToggleMaximize},
      {"mini mize", A::ToggleMaximize},
  };
  for (const auto& [setting, action] : cases)
    EXPECT_EQ(titlebar_double_click_action(setting), action) << setting.value_or("<absent>");
}

// The setting is read from the app on each call. With none set, the action toggles, so the first
// double-click maximises and the second restores.
TEST(TitlebarDoubleClick, ActsOnTheCallingWindow) {
  FakeApp app;
  auto w = app.add_window({.label = "main"});
  app.titlebar_action = "Minimize";
  handle_titlebar_double_click(app, *w);
  EXPECT_TRUE(w->s.minimized);
  EXPECT_FALSE(w->s.maximized);

  w->s.minimized = false;
  app.titlebar_action = " none ";
  handle_titlebar_double_click(app, *w);
  EXPECT_FALSE(w->s.minimized || w->s.maximized);

  app.titlebar_action.reset();
  handle_titlebar_double_click(app, *w);
  EXPECT_TRUE(w->s.maximized);
  handle_titlebar_double_click(app, *w);
  EXPECT_FALSE(w->s.maximized);

  // A window that cannot say is maximised; a failing maximise is dropped.
  w->failing = {"is_maximized"};
  w->s.maximized = true;
  handle_titlebar_double_click(app, *w);
  // When is_maximized fails, the window is treated as not maximised and maximize is called. The
  // last call only shows that a failing maximize is absorbed.
  EXPECT_EQ(w->calls.back(), "maximize");
  w->failing = {"is_maximized", "maximize"};
  handle_titlebar_double_click(app, *w);
}

// Each call acts on the window it is given, never on main. A print error carries the "print: "
// prefix. When the main-thread hand-over is refused, print reports it while set_document_edited
// drops the change silently.
TEST(WindowChrome, DocumentEditedAndPrintUseTheCallingWindow) {
  FakeApp app;
  auto main = app.add_window({.label = "main"});
  auto settings = app.add_window({.label = "settings"});
  set_document_edited(app, *settings, true);
  EXPECT_TRUE(settings->s.document_edited);
  EXPECT_FALSE(main->s.document_edited);
  set_document_edited(app, *settings, false);
  EXPECT_FALSE(settings->s.document_edited);

  EXPECT_TRUE(print_window(app, *main).ok());
  EXPECT_EQ(main->s.print_count, 1);
  main->failing = {"print"};
  EXPECT_EQ(print_window(app, *main).error(), "print: print failed");
  app.fail_run_on_main = true;
  EXPECT_EQ(print_window(app, *settings).error(), "print: event loop is gone");
  set_document_edited(app, *settings, true);  // a refused hand-over is dropped
  EXPECT_FALSE(settings->s.document_edited);
}

// A call from another thread is queued instead of run at once: the flag stays false until pump
// runs the single queued task.
TEST(WindowChrome, WorkFromAnotherThreadWaitsForTheMainThread) {
  FakeApp app;
  auto settings = app.add_window({.label = "settings"});
  std::thread([&] { set_document_edited(app, *settings, true); }).join();
  EXPECT_FALSE(settings->s.document_edited);
  EXPECT_EQ(app.pump(), 1);
  EXPECT_TRUE(settings->s.document_edited);
}

// The same text comes back on each call, with its keys in sorted order. arch depends on the build,
// so it is only checked to be non-empty.
TEST(WindowChrome, PlatformInfoIsFixedAndInKeyOrder) {
  std::string text = platform_info();
  EXPECT_EQ(text, platform_info());
  auto info = Json::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"arch", "offlineCapable", "os", "product", "shell", "signing"}));
  EXPECT_FALSE(info["arch"].get<std::string>().empty());
  EXPECT_EQ(info["offlineCapable"], true);
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["product"], "岚芽脑图 Quirnbay");
  EXPECT_EQ(info["signing"], "signed");
}

// Input is trimmed first and then normalised: the host is lowercased, dot segments are removed, a
// non-ASCII host becomes its ASCII form and the path is percent-encoded. Tab, newline, DEL and C1
// codes inside the text are invalid, and only http and https pass the scheme check. Length counts
// after trimming: exactly 4096 characters pass and 4097 fail.
TEST(ExternalUrl, ChecksInOrder) {
  const std::string host = "https://example.com/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \t\u3000https://Example.COM\n", "https://example.com/"},
      {"HTTPS://EXAMPLE.com/a/../b?q#f", "https://example.com/b?q#f"},
      {"http://例子.测试/路径", "http://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84"},
      {"https://exa\tmple.com/", "URL_INVALID"},
      {"https://example.com/a\nb", "URL_INVALID"},
      {"https://example.com/\x7f", "URL_INVALID"},
      {"https://example.com/\u0085x", "URL_INVALID"},
      {"https://example.com/\u0085", "https://example.com/"},  // NEL is White_Space: trimmed first
      {"https://example.com/\u009f", "URL_INVALID"},
      {"", "URL_INVALID"},
      {" \u2003 ", "URL_INVALID"},
      {"/relative/path", "URL_INVALID"},
      {"example.com", "URL_INVALID"},
      {"https://exa mple.com/", "URL_INVALID"},
      {"https://[::1/", "URL_INVALID"},
      {"mailto:someone@example.com", "URL_SCHEME_NOT_ALLOWED"},
      {"file:///etc/passwd", "URL_SCHEME_NOT_ALLOWED"},
      {"ftp://example.com/", "URL_SCHEME_NOT_ALLOWED"},
      {"javascript:alert(1)", "URL_SCHEME_NOT_ALLOWED"},
      {"http://", "URL_INVALID"},
      {"https:example.com", "https://example.com/"},
      {host + std::string(4096 - host.size(), 'a'), host + std::string(4096 - host.size(), 'a')},
      {"  " + host + std::string(4096 - host.size(), 'a') + "  ", host + std::string(4096 - host.size(), 'a')},
      {host + std::string(4097 - host.size(), 'a'), "URL_INVALID"},
  };
  for (const auto& [in, want] : cases) {
    auto got = check_external_url(in);
    // got holds either the normalised URL or an error code, and the comparison uses whichever is
    // present. The message shows only the first 60 characters of long inputs.
    EXPECT_EQ(got ? *got : got.error(), want) << in.substr(0, 60);
  }
}

// Only checked addresses reach the desktop, normalised, and its failure comes back named.
TEST(ExternalLinks, TheDesktopGetsTheNormalisedAddressAndItsFailureIsReported) {
  FakeApp app;
  std::vector<std::string> answers;
  auto record = [&answers](const Status& st) { answers.push_back(st ? "ok" : st.error()); };
  // Shell characters pass through, with only the space and the backticks percent-encoded. The
  // rejected mailto never reaches the desktop, and the desktop's failure comes back prefixed with
  // "open_external_url: ".
  open_external_url(app, "  HTTP://Example.com/a b?x=$(id)#`id`  ", record);
  open_external_url(app, "mailto:a@b.c", record);
  app.open_uri_failure = "No application is registered as handling this file";
  open_external_url(app, "https://example.com", record);
  EXPECT_EQ(answers,
            (std::vector<std::string>{"ok", "URL_SCHEME_NOT_ALLOWED",
                                      "open_external_url: No application is registered as handling this file"}));
  EXPECT_EQ(app.opened_uris,
            (std::vector<std::string>{"http://example.com/a%20b?x=$(id)#%60id%60", "https://example.com/"}));
}

}  // namespace
}  // namespace pexora::shell
