#include "shell/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "shell/close_handshake.hpp"

namespace pexora::shell {
namespace {

using namespace files_test;
using platform::Monitor;
using platform::WindowEventKind;
using platform::fake::FakeApp;
using platform::fake::FakeWindow;

TEST(WindowStateFile, AcceptedForms) {
  const std::pair<std::string, SavedWindowState> cases[] = {
      {R"({"x": 1, "y": 2, "width": 1280, "height": 800, "maximized": false})", {1, 2, 1280, 800, false}},
      {R"( {"maximized":true,"height":480,"width":720,"y":-5,"x":-2147483648} )", {INT32_MIN, -5, 720, 480, true}},
      {R"({"x":0,"note":{"a":[1,{"x":2}],"b":1.5},"y":0,"width":4294967295,"height":0,"maximized":false,"z":null})",
       {0, 0, UINT32_MAX, 0, false}},
      {"[2147483647, -1, 800, 600, true]\n", {INT32_MAX, -1, 800, 600, true}},
  };
  for (const auto& [text, expected] : cases) {
    auto r = read_saved_window_state(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(r.value(), expected) << text;
  }
}

TEST(WindowStateFile, RefusedForms) {
  const std::string ok_tail = R"("height": 800, "maximized": false})";
  const std::string cases[] = {
      R"({"x": 1.0, "y": 2, "width": 1280, )" + ok_tail,  // fraction
      R"({"x": 1e2, "y": 2, "width": 1280, )" + ok_tail,  // exponent
      R"({"x": 1, "x": 1, "y": 2, "width": 1280, )" + ok_tail,
      R"({"y": 2, "width": 1280, )" + ok_tail,  // x missing
      R"({"x": "1", "y": 2, "width": 1280, )" + ok_tail,
      R"({"x": null, "y": 2, "width": 1280, )" + ok_tail,
      R"({"x": 2147483648, "y": 2, "width": 1280, )" + ok_tail,
      R"({"x": 1, "y": 2, "width": -1, )" + ok_tail,
      R"({"x": 1, "y": 2, "width": 4294967296, )" + ok_tail,
      R"({"x": 1, "y": 2, "width": [1280], )" + ok_tail,
      R"({"x": 1, "y": 2, "width": 1280, "height": 800, "maximized": 0})",
      R"({"x": 1, "y": 2, "width": 1280, )" + ok_tail + " {}",  // trailing text
      R"({"x": 1, "y": 2, "width": 1280, )" + ok_tail + ",",
      R"({"x": 1, "y": 2, "width": 1280, )" + ok_tail + std::string("\0junk", 5),  // the reader stops at a NUL
      "\xEF\xBB\xBF"
      R"({"x": 1, "y": 2, "width": 1280, )" +
          ok_tail,
      R"({"x": 1, "y": 2, "width": 1280, "height": 800, "maximized": false, "n": "\xff"})",
      "[1, 2, 1280, 800]",
      "[1, 2, 1280, 800, false, 0]",
      "[1, 2, 1280, 800, [false]]",
      "[1, 2, 1280, true, 800]",
      "1",
      "",
  };
  for (const auto& text : cases) EXPECT_FALSE(read_saved_window_state(text).ok()) << text;
}

TEST(WindowStateFile, OnlyWhiteSpaceMayFollowTheValue) {
  using namespace std::string_literals;
  const std::string object = R"({"x": 1, "y": 2, "width": 1280, "height": 800, "maximized": false})";
  const std::string array = "[1, 2, 1280, 800, false]";
  const std::pair<std::string, bool> tails[] = {
      {"", true},         {" \t\r\n", true}, {"\0"s, false}, {"\0junk"s, false}, {" \0 "s, false},
      {"\n\0{}"s, false}, {"\v", false},     {"\f", false},  {"x", false},       {"\xC2\xA0", false},
  };
  for (const auto& value : {object, array}) {
    for (const auto& [tail, accepted] : tails) {
      EXPECT_EQ(read_saved_window_state(value + tail).ok(), accepted)
          << value << " + " << ::testing::PrintToString(tail);
    }
    EXPECT_FALSE(read_saved_window_state("\0"s + value).ok());
  }
}

TEST(WindowStateFile, WrittenFormByteForByte) {
  SavedWindowState s{-1920, 25, 1280, 800, true};
  const std::string text = write_saved_window_state(s);
  EXPECT_EQ(text, "{\n  \"x\": -1920,\n  \"y\": 25,\n  \"width\": 1280,\n  \"height\": 800,\n  \"maximized\": true\n}");
  EXPECT_EQ(read_saved_window_state(text).value(), s);
}

class WindowStateTest : public ::testing::Test {
 protected:
  WindowStateTest() {
    main = app.add_window({.label = "main", .width = 1280, .height = 800});
    app.monitor_list = {Monitor{"one", {0, 0}, {1920, 1080}, 1.0}};
  }

  // Writes `state` as the saved file and restores it onto the main window.
  void restore(const SavedWindowState& state) {
    write_file(file, write_saved_window_state(state));
    main->calls.clear();
    restore_window_state(app, *main, tracker);
  }
  bool applied() const { return !main->calls.empty(); }

  FakeApp app;
  AtomicWriter writer;
  std::shared_ptr<FakeWindow> main;
  ScratchDir dir;
  fs::path file = dir / "window-state.json";
  WindowStateTracker tracker{file, writer};
};

TEST_F(WindowStateTest, RestoreBounds) {
  const std::tuple<std::uint32_t, std::uint32_t, bool> cases[] = {
      {719, 600, false},   {16385, 600, false}, {800, 479, false},
      {800, 16385, false}, {720, 480, true},    {16384, 16384, true},
  };
  for (const auto& [w, h, ok] : cases) {
    tracker.geometry.reset();
    restore({10, 10, w, h, false});
    EXPECT_EQ(applied(), ok) << w << "x" << h;
    EXPECT_EQ(tracker.geometry.has_value(), ok);
  }
}

TEST_F(WindowStateTest, RestoreNeedsTheFrameOnSomeMonitor) {
  // Monitor 1920x1080 at the origin; a second one to the left whose top is lower.
  app.monitor_list.push_back(Monitor{"left", {-1000, 200}, {1000, 800}, 1.0});
  struct Case {
    std::int32_t x, y;
    bool ok;
  };
  const Case cases[] = {
      {1920 - 120, 0, true},
      {1920 - 119, 0, false},  // horizontal overlap 120 / 119
      {120 - 800, 0, true},
      {120 - 800 - 1000, 200, true},
      {119 - 800 - 1000, 200, false},
      {100, 1080 - 32, true},
      {100, 1080 - 31, false},  // title band overlap 32 / 31
      {100, -32, true},
      {100, -33, false},
      {-900, 200 - 32, true},
      {-900, 200 - 33, false},  // only the left monitor counts here
  };
  for (const auto& c : cases) {
    tracker.geometry.reset();
    restore({c.x, c.y, 800, 600, false});
    EXPECT_EQ(applied(), c.ok) << c.x << "," << c.y;
  }
  app.monitor_list.clear();
  restore({-50000, -50000, 800, 600, false});
  EXPECT_TRUE(applied()) << "no monitors: no test";
  EXPECT_EQ(main->s.position.x, -50000);
}

TEST_F(WindowStateTest, RestoreAppliesSizePositionMaximiseEvenAfterFailures) {
  main->failing = {"set_inner_size", "set_outer_position"};
  restore({-300, 40, 1000, 700, true});
  EXPECT_EQ(main->calls, (std::vector<std::string>{"set_inner_size", "set_outer_position", "maximize"}));
  EXPECT_TRUE(main->s.maximized);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{-300, 40, 1000, 700, true}));
  EXPECT_FALSE(tracker.dirty);

  // Missing or broken files leave the window alone.
  fs::remove(file);
  main->calls.clear();
  restore_window_state(app, *main, tracker);
  write_file(file, "{");
  restore_window_state(app, *main, tracker);
  EXPECT_TRUE(main->calls.empty());
}

TEST_F(WindowStateTest, TrackingRecordsOnlyRealNormalFrames) {
  main->s.position = {50, 60};
  main->s.size = {1000, 700};
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{50, 60, 1000, 700, false}));
  EXPECT_TRUE(tracker.dirty.exchange(false));

  track_main_window(app, tracker);  // nothing changed
  EXPECT_FALSE(tracker.dirty);

  main->s.position = {0, 0};
  for (bool* flag : {&main->s.minimized, &main->s.fullscreen}) {
    *flag = true;
    track_main_window(app, tracker);
    *flag = false;
  }
  main->s.size = {700, 700};  // below the minimum width
  track_main_window(app, tracker);
  main->s.size = {1000, 700};
  main->failing = {"outer_position"};
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{50, 60, 1000, 700, false}));
  EXPECT_FALSE(tracker.dirty);

  // A failed state query counts as "no": the frame is recorded.
  main->s.minimized = main->s.fullscreen = true;
  main->failing = {"is_minimized", "is_fullscreen"};
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{0, 0, 1000, 700, false}));
}

TEST_F(WindowStateTest, MaximisingKeepsTheNormalFrame) {
  main->s.position = {50, 60};
  main->s.size = {1000, 700};
  track_main_window(app, tracker);
  main->s.maximized = true;
  main->s.position = {0, 0};
  main->s.size = {1920, 1050};
  tracker.dirty = false;
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{50, 60, 1000, 700, true}));
  EXPECT_TRUE(tracker.dirty);

  // Maximised before any frame was known: the maximised frame is recorded.
  WindowStateTracker fresh{file, writer};
  track_main_window(app, fresh);
  EXPECT_EQ(fresh.geometry, (SavedWindowState{0, 0, 1920, 1050, true}));
}

// A scale larger than the saved frame's holds the window at its minimum (720 x 480 points),
// above the saved size: those sides stay as saved, so the next run at the old scale gets the
// frame back, while a side the user moves off the minimum is recorded.
TEST_F(WindowStateTest, SidesHeldAtTheMinimumByTheScaleKeepTheSavedSize) {
  main = app.add_window({.label = "main", .width = 1280, .height = 800, .min_width = 720, .min_height = 480});
  struct Case {
    double scale;
    platform::PhysicalSize saved, window, recorded;
  };
  const Case cases[] = {
      {2, {990, 690}, {1440, 960}, {990, 690}},     // grown by the scale alone
      {2, {990, 690}, {1600, 960}, {1600, 690}},    // widened by the user
      {2, {990, 690}, {1600, 1000}, {1600, 1000}},  // both sides the user's
      {2, {1500, 1000}, {1440, 960}, {1440, 960}},  // made smaller, down to the minimum
      {1, {990, 690}, {720, 480}, {720, 480}},
  };
  for (const auto& c : cases) {
    main->s.scale = c.scale;
    restore({40, 50, c.saved.width, c.saved.height, false});
    main->s.size = c.window;
    track_main_window(app, tracker);
    EXPECT_EQ(tracker.geometry, (SavedWindowState{40, 50, c.recorded.width, c.recorded.height, false}))
        << c.window.width << "x" << c.window.height << " at scale " << c.scale;
    const bool moved = c.recorded.width != c.saved.width || c.recorded.height != c.saved.height;
    EXPECT_EQ(tracker.dirty.exchange(false), moved);
  }

  // Nothing saved: the window's frame is all there is.
  WindowStateTracker fresh{file, writer};
  main->s.scale = 2;
  main->s.size = {1440, 960};
  track_main_window(app, fresh);
  EXPECT_EQ(fresh.geometry, (SavedWindowState{40, 50, 1440, 960, false}));
}

// A compositor that places windows itself (Wayland): positions can be neither read nor
// set, so only the size and the maximised state follow the window, and the file keeps
// a position that a later X11 session can use.
TEST_F(WindowStateTest, WithoutPositionsOnlyTheSizeIsCheckedAndApplied) {
  app.positions_known = false;
  main->failing = {"outer_position", "set_outer_position"};
  app.monitor_list.push_back(Monitor{"right", {1920, 0}, {2560, 1440}, 1.0});
  struct Case {
    SavedWindowState saved;
    bool ok;
  };
  const Case cases[] = {
      {{5000, -3000, 1000, 700, false}, true},  // off every monitor: the position is not ours to test
      {{0, 0, 2560, 1440, true}, true},         // fits the larger monitor
      {{0, 0, 2561, 1000, false}, false},      {{0, 0, 1000, 1441, false}, false}, {{0, 0, 719, 600, false}, false},
  };
  for (const auto& c : cases) {
    tracker.geometry.reset();
    restore(c.saved);
    EXPECT_EQ(tracker.geometry.has_value(), c.ok) << c.saved.width << "x" << c.saved.height;
    std::vector<std::string> expected;
    if (c.ok) expected = {"set_inner_size"};
    if (c.ok && c.saved.maximized) expected.push_back("maximize");
    EXPECT_EQ(main->calls, expected) << "no move is asked of the compositor";
  }
  app.monitor_list.clear();
  restore({0, 0, 16384, 16384, false});
  EXPECT_TRUE(applied()) << "no monitors: no test";
}

TEST_F(WindowStateTest, WithoutPositionsTrackingKeepsAPositionForX11) {
  app.positions_known = false;
  main->failing = {"outer_position"};
  main->s.size = {1000, 700};

  // Nothing known or read: centred on the primary monitor.
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{460, 190, 1000, 700, false}));
  EXPECT_TRUE(tracker.dirty.exchange(false));

  // A known frame keeps its position through resizes; maximising keeps the normal frame.
  main->s.size = {1200, 750};
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{460, 190, 1200, 750, false}));
  main->s.maximized = true;
  main->s.size = {1920, 1080};
  track_main_window(app, tracker);
  EXPECT_EQ(tracker.geometry, (SavedWindowState{460, 190, 1200, 750, true}));

  // A file read but not applied (too large for the screen) still gives its position.
  WindowStateTracker refused{file, writer};
  write_file(file, write_saved_window_state({-1500, 30, 4000, 3000, false}));
  restore_window_state(app, *main, refused);
  EXPECT_FALSE(refused.geometry);
  main->s.maximized = false;
  main->s.size = {1000, 700};
  track_main_window(app, refused);
  EXPECT_EQ(refused.geometry, (SavedWindowState{-1500, 30, 1000, 700, false}));

  // No monitor to centre on: the origin.
  app.monitor_list.clear();
  WindowStateTracker bare{file, writer};
  track_main_window(app, bare);
  EXPECT_EQ(bare.geometry, (SavedWindowState{0, 0, 1000, 700, false}));
}

TEST_F(WindowStateTest, SaveWritesOnceAfterEachChange) {
  tracker.geometry = SavedWindowState{1, 2, 800, 600, false};
  save_window_state(tracker);
  EXPECT_FALSE(fs::exists(file)) << "not dirty: nothing to write";

  tracker.dirty = true;
  save_window_state(tracker);
  EXPECT_EQ(read_file(file), write_saved_window_state({1, 2, 800, 600, false}));
  fs::remove(file);
  save_window_state(tracker);
  EXPECT_FALSE(fs::exists(file));

  WindowStateTracker no_path{std::nullopt, writer};
  no_path.geometry = tracker.geometry;
  no_path.dirty = true;
  save_window_state(no_path);
  EXPECT_TRUE(no_path.dirty) << "without a path the flag keeps its value";
}

TEST_F(WindowStateTest, SaveLeavesAFileThatHoldsTheSameBytes) {
  const SavedWindowState frame{1, 2, 800, 600, false};
  struct Case {
    std::string on_disk;
    bool rewritten;
  };
  const Case cases[] = {
      {write_saved_window_state(frame), false},
      {R"({"x":1,"y":2,"width":800,"height":600,"maximized":false})", true},  // same frame, other bytes
      {write_saved_window_state({1, 2, 800, 601, false}), true},
  };
  for (const auto& c : cases) {
    write_file(file, c.on_disk);
    struct stat st_before;
    ::stat(file.c_str(), &st_before);
    tracker.geometry = frame;
    tracker.dirty = true;
    save_window_state(tracker);
    struct stat st_after;
    ::stat(file.c_str(), &st_after);
    // A write replaces the file by a rename, so an untouched file keeps its inode.
    EXPECT_EQ(st_after.st_ino != st_before.st_ino, c.rewritten) << c.on_disk;
    EXPECT_EQ(read_file(file), write_saved_window_state(frame));
    EXPECT_FALSE(tracker.dirty);
  }
}

TEST_F(WindowStateTest, MainWindowEvents) {
  auto shared = std::make_shared<WindowStateTracker>(file, writer);
  app.state().add(shared);
  CloseHandshake handshake{app};
  (void)app.state().lend(handshake);
  main->set_event_handler([this](platform::WindowEvent& e) { on_main_window_event(app, e); });

  main->s.position = {70, 80};
  main->raise(WindowEventKind::Moved);
  EXPECT_TRUE(shared->dirty);
  EXPECT_FALSE(fs::exists(file)) << "moves never reach the disk";

  main->raise(WindowEventKind::Focused);
  main->raise(WindowEventKind::Unfocused);
  auto events = app.events_named("pexora://lifecycle");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(), R"({"event":"foreground"})");
  EXPECT_EQ(events[1].payload.dump(), R"({"event":"background"})");

  EXPECT_TRUE(main->raise(WindowEventKind::CloseRequested)) << "the close is always prevented";
  EXPECT_FALSE(main->s.destroyed);
  EXPECT_EQ(read_saved_window_state(read_file(file)).value(), (SavedWindowState{70, 80, 1280, 800, false}));
  EXPECT_FALSE(shared->dirty);
}

}  // namespace
}  // namespace pexora::shell
