/*
 * Tests start-up. run() is given a FakeBackend whose script stands in for the event loop, and the
 * tests check the order of the build steps, the state objects present once the loop starts, the
 * invoke key, and which command-line arguments become pending documents. Shell::setup and
 * Shell::on_run_event are driven directly on a FakeApp: setup with and without a main window, exit
 * requests with and without an exit code, and reopen events that bring back hidden or minimised
 * windows. A failed build is checked in a death test, because run ends the process.
 */
#include "shell/startup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/fake_app.hpp"
#include "shell/close_handshake.hpp"
#include "shell/manifest/context.hpp"
#include "shell/open_files.hpp"
#include "shell/recent_docs.hpp"
#include "shell/settings_window.hpp"
#include "shell/shell.hpp"
#include "shell/window_state.hpp"

namespace pexora::shell {
namespace {

using platform::RunEvent;
using platform::RunEventKind;
using platform::fake::FakeApp;
using platform::fake::FakeBackend;

// Makes a unique folder under /tmp and removes it, with everything in it, when the object goes.
// file() writes `content` into a new file there and returns its full path.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pexora-startup-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name, const std::string& content = "x") const {
    auto p = path / name;
    std::ofstream(p) << content;
    return p.string();
  }
};

TEST(Startup, AssemblesTheApplicationInOrder) {
  FakeBackend backend;
  std::vector<std::string> seen;
  // The script runs in place of the backend's event loop, and its return value becomes run's own
  // result, as the 7 checked below shows.
  backend.script = [&](FakeApp& app, const platform::RunEventHandler&) {
    // State objects 1-4 from run, 5-6 from the set-up.
    if (app.state().get<CloseHandshake>()) seen.push_back("close");
    if (app.state().get<RecentDocumentsStore>()) seen.push_back("recent");
    if (app.state().get<PendingOpenFiles>()) seen.push_back("pending");
    if (app.state().get<WindowStateTracker>()) seen.push_back("tracker");
    return 7;
  };
  EXPECT_EQ(run({"pexora"}, backend), 7);
  // The log keeps the order of the backend calls: the app is built before the menu, the main
  // window comes next, and the set-up runs last.
  EXPECT_EQ(backend.log, (std::vector<std::string>{"build", "menu", "window:main", "setup"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"close", "recent", "pending", "tracker"}));
  EXPECT_EQ(backend.last_spec.facilities, (std::vector<std::string>{"dialog", "fs", "updater"}));
  // Only the key's length is checked here; the next test checks that a new key is made on each
  // run.
  EXPECT_EQ(backend.last_spec.invoke_key.size(), 64u);
  ASSERT_EQ(backend.last_spec.windows.size(), 1u);
  EXPECT_EQ(backend.last_spec.windows[0].label, "main");
}

TEST(Startup, EachRunHasItsOwnInvokeKey) {
  FakeBackend a, b;
  run({"pexora"}, a);
  run({"pexora"}, b);
  EXPECT_NE(a.last_spec.invoke_key, b.last_spec.invoke_key);
}

TEST(Startup, CommandLineDocumentsWaitForThePage) {
  TempDir dir;
  // The program name, "--flag", the .exe file and the empty string are all expected to be dropped.
  // Only the .md and .opml documents are queued, in command-line order.
  std::vector<std::string> args{
      "pexora", "--flag", dir.file("a.md", "alpha"), dir.file("notes.exe"), "", dir.file("b.opml", "<opml/>")};
  FakeBackend backend;
  std::vector<std::string> names;
  backend.script = [&](FakeApp& app, const platform::RunEventHandler&) {
    auto pending = app.state().get<PendingOpenFiles>();
    // The files list is guarded by the store's own mutex, so it is held while the names are copied
    // out.
    std::lock_guard lock(pending->mu);
    for (auto& f : pending->files) names.push_back(f.file_name);
    return 0;
  };
  run(args, backend);
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b.opml"}));
}

TEST(StartupDeathTest, FailedBuildEndsStartUp) {
  FakeBackend backend;
  backend.fail_build = true;
  // EXPECT_EXIT runs run in a child process and expects exit code 101 with that text on stderr.
  EXPECT_EXIT(run({"pexora"}, backend), ::testing::ExitedWithCode(101), "error while building application");
}

TEST(Setup, WithoutMainWindowSucceedsAndSkipsWindowSteps) {
  FakeApp app;
  Shell shell(app, {});
  EXPECT_TRUE(shell.setup().ok());
  ASSERT_NE(app.state().get<WindowStateTracker>(), nullptr);
  // With no main window, the tracker is still registered, but it has no file to save to.
  EXPECT_FALSE(app.state().get<WindowStateTracker>()->path.has_value());
}

TEST(Setup, GivesTheMainWindowItsMaterialAndTracker) {
  TempDir dir;
  FakeApp app;
  // The tracker's path is built from the config folder, as the check below shows.
  app.config_folder = dir.path;
  auto main = app.add_window({.label = "main"});
  Shell shell(app, {});
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(main->s.material);
  EXPECT_EQ(*app.state().get<WindowStateTracker>()->path, dir.path / "window-state.json");
}

TEST(RunEvents, ExitRequestWithCodePassesWithoutHandshake) {
  FakeApp app;
  Shell shell(app, {});
  app.add_window({.label = "main"});
  bool prevented = false;
  RunEvent ev{RunEventKind::ExitRequested};
  // With an exit code set, the exit has already been decided: prevent_exit is not called and no
  // lifecycle event goes to the page.
  ev.exit_code = 0;
  ev.prevent_exit = [&] { prevented = true; };
  shell.on_run_event(ev);
  EXPECT_FALSE(prevented);
  EXPECT_TRUE(app.events_named("pexora://lifecycle").empty());
}

TEST(RunEvents, ExitRequestWithoutCodeAsksThePageFirst) {
  platform::ManualClock clock;
  // This is the first before-close request on this app, and the payload below carries epoch "1".
  FakeApp app(nullptr, nullptr, &clock);
  Shell shell(app, {});
  app.add_window({.label = "main"});
  bool prevented = false;
  RunEvent ev{RunEventKind::ExitRequested};
  ev.prevent_exit = [&] { prevented = true; };
  shell.on_run_event(ev);
  EXPECT_TRUE(prevented);
  auto events = app.events_named("pexora://lifecycle");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"event":"before-close","epoch":"1"})");
}

// With no main window there is no page to ask, so the exit goes ahead.
TEST(RunEvents, ExitRequestWithoutMainWindowGoesAhead) {
  FakeApp app;
  Shell shell(app, {});
  bool prevented = false;
  RunEvent ev{RunEventKind::ExitRequested};
  ev.prevent_exit = [&] { prevented = true; };
  shell.on_run_event(ev);
  EXPECT_FALSE(prevented);
}

TEST(RunEvents, ReopenShowsAHiddenMainWindowWhateverElseIsVisible) {
  // The settings window may be the visible one; the main window comes back all the same.
  for (bool other_visible : {false, true}) {
    FakeApp app;
    Shell shell(app, {});
    auto main = app.add_window({.label = "main"});
    auto settings = app.add_window({.label = "settings"});
    main->s.visible = false;
    settings->s.visible = other_visible;
    RunEvent reopen{RunEventKind::Reopen};
    // has_visible_windows mirrors the settings window, and the main window is expected back in
    // both cases.
    reopen.has_visible_windows = other_visible;
    shell.on_run_event(reopen);
    EXPECT_TRUE(main->s.visible) << other_visible;
    EXPECT_TRUE(main->s.focused) << other_visible;
  }
}

TEST(RunEvents, ReopenBringsBackEveryMinimisedWindowAndFocusesTheMainOne) {
  FakeApp app;
  Shell shell(app, {});
  auto main = app.add_window({.label = "main"});
  auto settings = app.add_window({.label = "settings"});
  // Both windows are restored, but focus goes to the main window only.
  main->s.minimized = settings->s.minimized = true;
  RunEvent reopen{RunEventKind::Reopen};
  shell.on_run_event(reopen);
  EXPECT_FALSE(main->s.minimized);
  EXPECT_FALSE(settings->s.minimized);
  EXPECT_TRUE(main->s.focused);
  EXPECT_FALSE(settings->s.focused);
}

}  // namespace
}  // namespace pexora::shell
