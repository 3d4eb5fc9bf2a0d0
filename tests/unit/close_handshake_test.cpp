/*
 * Tests the close handshake as a state machine. Its phases are Idle, Requested, Flushing, Failed
 * and Confirmed, and each attempt is numbered by an epoch that the page echoes back as text. A
 * table of rows, run as one parameterised test, fixes the transitions from a set state of epoch 7
 * and hidden close epoch 3. For each it checks the new phase, kind and epoch, the lifecycle
 * events, new watchdogs, prompts and answers. The fixed tests follow whole paths through the fake
 * app: the close button, quit from the menu, stale epochs and main-thread hand-over. The
 * watchdog's 5 s and 30 s limits are driven by the manual clock.
 */
#include <limits>

#include "tests/unit/close_fixture.hpp"

namespace pexora::shell::close_test {
namespace {

using K = CloseKind;

// One optional '+' may lead, followed by decimal digits, and leading zeros are allowed. The value
// must lie in 1 to 2^64-1. "0", other signs, spaces, hex, decimals and anything past the uint64
// maximum give nullopt.
TEST(ParseEpoch, AcceptsOptionalPlusAndDigitsInRange) {
  const std::pair<const char*, std::uint64_t> accepted[] = {
      {"1", 1},
      {"+1", 1},
      {"0001", 1},
      {"42", 42},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()}};
  for (const auto& [text, value] : accepted) EXPECT_EQ(parse_epoch(text), value) << text;
  for (const char* text :
       {"0", "", "+", "-1", " 1", "1 ", "1.0", "++1", "0x1", "18446744073709551616", "99999999999999999999"}) {
    EXPECT_EQ(parse_epoch(text), std::nullopt) << '"' << text << '"';
  }
}

// Each trigger maps to exactly one handshake call in FollowTheTable.
enum class Trigger { CloseRequest, QuitRequest, Install, BeginFlush, FlushFailed, Confirm, CancelPending };

// The defaults describe the quiet case: the epoch stays at 7, no events are sent, hidden epoch 3
// is kept, no watchdog starts, and the answer stays -1 for calls that return nothing.
struct Row {
  const char* name;
  Tag from;
  K kind;
  std::chrono::nanoseconds confirmed_ago = 0s;
  Trigger trigger;
  Tag to;
  K to_kind;
  std::uint64_t to_epoch = 7;  // the attempt starts at 7
  std::vector<std::string> events = {};
  bool hidden_kept = true;  // the hidden close epoch (3) survives
  bool watchdog = false;    // a new watchdog timer started
  int answer = -1;          // request_close: proceed; begin_close_flush: its answer; else -1
};

// Each row of the handshake's transition table, from a given phase with epoch 7 and a
// hidden close epoch 3.
// clang-format off
const Row kRows[] = {
    {.name = "IdleCloseStarts", .from = Tag::Idle, .kind = K::CloseMainWindow, .trigger = Trigger::CloseRequest, .to = Tag::Requested, .to_kind = K::CloseMainWindow, .to_epoch = 8, .events = {"before-close:8"}, .hidden_kept = false, .watchdog = true, .answer = 0},
    {.name = "IdleQuitStarts", .from = Tag::Idle, .kind = K::CloseMainWindow, .trigger = Trigger::QuitRequest, .to = Tag::Requested, .to_kind = K::QuitApp, .to_epoch = 8, .events = {"before-close:8"}, .hidden_kept = false, .watchdog = true, .answer = 0},
    {.name = "IdleInstallStarts", .from = Tag::Idle, .kind = K::CloseMainWindow, .trigger = Trigger::Install, .to = Tag::Requested, .to_kind = K::InstallUpdate, .to_epoch = 8, .events = {"before-close:8"}, .hidden_kept = false, .watchdog = true},
    {.name = "ConfirmedInstallStarts", .from = Tag::Confirmed, .kind = K::QuitApp, .confirmed_ago = 1s, .trigger = Trigger::Install, .to = Tag::Requested, .to_kind = K::InstallUpdate, .to_epoch = 8, .events = {"before-close:8"}, .hidden_kept = false, .watchdog = true},
    {.name = "QuitTakesOverWindowClose", .from = Tag::Flushing, .kind = K::CloseMainWindow, .trigger = Trigger::QuitRequest, .to = Tag::Flushing, .to_kind = K::QuitApp, .events = {"before-close:7"}, .answer = 0},
    {.name = "SecondCloseJoins", .from = Tag::Requested, .kind = K::CloseMainWindow, .trigger = Trigger::CloseRequest, .to = Tag::Requested, .to_kind = K::CloseMainWindow, .events = {"before-close:7"}, .answer = 0},
    {.name = "CloseJoinsQuit", .from = Tag::Failed, .kind = K::QuitApp, .trigger = Trigger::CloseRequest, .to = Tag::Failed, .to_kind = K::QuitApp, .events = {"before-close:7"}, .answer = 0},
    {.name = "InstallTakesOverWindowClose", .from = Tag::Requested, .kind = K::CloseMainWindow, .trigger = Trigger::Install, .to = Tag::Requested, .to_kind = K::InstallUpdate},
    {.name = "InstallLeavesQuit", .from = Tag::Failed, .kind = K::QuitApp, .trigger = Trigger::Install, .to = Tag::Failed, .to_kind = K::QuitApp},
    {.name = "BeginFlush", .from = Tag::Requested, .kind = K::QuitApp, .trigger = Trigger::BeginFlush, .to = Tag::Flushing, .to_kind = K::QuitApp, .answer = 1},
    {.name = "BeginFlushWhileFlushing", .from = Tag::Flushing, .kind = K::QuitApp, .trigger = Trigger::BeginFlush, .to = Tag::Flushing, .to_kind = K::QuitApp, .answer = 1},
    {.name = "BeginFlushAfterFailure", .from = Tag::Failed, .kind = K::QuitApp, .trigger = Trigger::BeginFlush, .to = Tag::Failed, .to_kind = K::QuitApp, .answer = 1},
    {.name = "BeginFlushWhenIdle", .from = Tag::Idle, .kind = K::QuitApp, .trigger = Trigger::BeginFlush, .to = Tag::Idle, .to_kind = K::QuitApp, .answer = 0},
    {.name = "BeginFlushWhenConfirmed", .from = Tag::Confirmed, .kind = K::QuitApp, .trigger = Trigger::BeginFlush, .to = Tag::Confirmed, .to_kind = K::QuitApp, .answer = 0},
    {.name = "FlushFailedFromRequested", .from = Tag::Requested, .kind = K::QuitApp, .trigger = Trigger::FlushFailed, .to = Tag::Failed, .to_kind = K::QuitApp},
    {.name = "FlushFailedFromFlushing", .from = Tag::Flushing, .kind = K::CloseMainWindow, .trigger = Trigger::FlushFailed, .to = Tag::Failed, .to_kind = K::CloseMainWindow},
    {.name = "FlushFailedWhenFailed", .from = Tag::Failed, .kind = K::QuitApp, .trigger = Trigger::FlushFailed, .to = Tag::Failed, .to_kind = K::QuitApp},
    {.name = "ConfirmFromRequested", .from = Tag::Requested, .kind = K::QuitApp, .trigger = Trigger::Confirm, .to = Tag::Confirmed, .to_kind = K::QuitApp},
    {.name = "ConfirmFromFailed", .from = Tag::Failed, .kind = K::QuitApp, .trigger = Trigger::Confirm, .to = Tag::Confirmed, .to_kind = K::QuitApp},
    {.name = "ConfirmWhenIdle", .from = Tag::Idle, .kind = K::QuitApp, .trigger = Trigger::Confirm, .to = Tag::Idle, .to_kind = K::QuitApp},
    {.name = "ConfirmedPassSameKind", .from = Tag::Confirmed, .kind = K::CloseMainWindow, .confirmed_ago = 1s, .trigger = Trigger::CloseRequest, .to = Tag::Idle, .to_kind = K::CloseMainWindow, .answer = 1},
    {.name = "ConfirmedPassAtExactlyTwoSeconds", .from = Tag::Confirmed, .kind = K::QuitApp, .confirmed_ago = 2s, .trigger = Trigger::QuitRequest, .to = Tag::Idle, .to_kind = K::CloseMainWindow, .answer = 1},
    {.name = "ConfirmedPassInTheFuture", .from = Tag::Confirmed, .kind = K::QuitApp, .confirmed_ago = -1s, .trigger = Trigger::QuitRequest, .to = Tag::Idle, .to_kind = K::CloseMainWindow, .answer = 1},
    {.name = "ConfirmedQuitHoldsWindowClose", .from = Tag::Confirmed, .kind = K::QuitApp, .confirmed_ago = 1s, .trigger = Trigger::CloseRequest, .to = Tag::Confirmed, .to_kind = K::QuitApp, .events = {"before-close:7"}, .answer = 0},
    {.name = "ConfirmedCloseThenQuitStarts", .from = Tag::Confirmed, .kind = K::CloseMainWindow, .confirmed_ago = 1s, .trigger = Trigger::QuitRequest, .to = Tag::Requested, .to_kind = K::QuitApp, .to_epoch = 8, .events = {"before-close:8"}, .hidden_kept = false, .watchdog = true, .answer = 0},
    {.name = "ConfirmedPassExpired", .from = Tag::Confirmed, .kind = K::QuitApp, .confirmed_ago = 2s + 1ns, .trigger = Trigger::QuitRequest, .to = Tag::Requested, .to_kind = K::QuitApp, .to_epoch = 8, .events = {"before-close:8"}, .hidden_kept = false, .watchdog = true, .answer = 0},
    {.name = "CancelPendingWhileRunning", .from = Tag::Flushing, .kind = K::InstallUpdate, .trigger = Trigger::CancelPending, .to = Tag::Idle, .to_kind = K::CloseMainWindow, .events = {"close-cancelled:7"}, .hidden_kept = false},
    {.name = "CancelPendingWhenIdle", .from = Tag::Idle, .kind = K::CloseMainWindow, .trigger = Trigger::CancelPending, .to = Tag::Idle, .to_kind = K::CloseMainWindow, .events = {"close-cancelled:7"}, .hidden_kept = false},
};
// clang-format on

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Joins the close fixture with a Row parameter, so each row starts on a fresh handshake and fake
// app.
class Transitions : public CloseTest, public ::testing::WithParamInterface<Row> {};

// The starting state is written straight into the fields. The count of timers started is
// remembered, so a new watchdog shows as exactly one more. Then the trigger fires, with epoch "7"
// or 7 naming the current attempt.
TEST_P(Transitions, FollowTheTable) {
  const Row& row = GetParam();
  set_fields(row.from, row.kind, 7, 3, row.confirmed_ago);
  const std::size_t timers = fake.timers_started().size();
  int answer = -1;
  switch (row.trigger) {
    case Trigger::CloseRequest:
      answer = hs.request_close(K::CloseMainWindow).proceed;
      break;
    case Trigger::QuitRequest:
      answer = hs.request_close(K::QuitApp).proceed;
      break;
    case Trigger::Install:
      hs.start_install_attempt();
      break;
    case Trigger::BeginFlush:
      answer = hs.begin_close_flush("7");
      break;
    case Trigger::FlushFailed:
      hs.close_flush_failed("7");
      break;
    case Trigger::Confirm:
      EXPECT_TRUE(hs.confirm_close("7").ok());
      break;
    case Trigger::CancelPending:
      hs.cancel_pending_close(7);
      break;
  }
  const CloseFields f = fields();
  EXPECT_EQ(f.phase.tag, row.to);
  // A row that ends Idle does not fix the kind, so its to_kind is not compared.
  if (row.to != Tag::Idle) {
    EXPECT_EQ(f.phase.kind, row.to_kind);
  }
  // Rows that start a new attempt move the epoch from 7 to 8 and clear the hidden close epoch; the
  // other rows keep both.
  EXPECT_EQ(f.epoch, row.to_epoch);
  EXPECT_EQ(f.hidden_close_epoch, row.hidden_kept ? std::optional<std::uint64_t>(3) : std::nullopt);
  EXPECT_EQ(lifecycle(), row.events);
  EXPECT_EQ(fake.timers_started().size(), timers + (row.watchdog ? 1 : 0));
  EXPECT_EQ(answer, row.answer);
  // A prompt opens exactly when an attempt moves from Requested or Flushing to Failed.
  const bool to_failed = row.to == Tag::Failed && row.from != Tag::Failed;
  EXPECT_EQ(fake.message_dialogs.size(), to_failed ? 1u : 0u);
  // Reaching Confirmed stamps confirmed_at with the clock's time. Later requests measure the pass
  // from it: the rows show that 2 s still passes, while 2 s plus 1 ns starts a new attempt.
  if (row.trigger == Trigger::Confirm && row.to == Tag::Confirmed) {
    EXPECT_EQ(f.phase.confirmed_at, clock.now());
    EXPECT_EQ(fake.exit_requests, std::vector<int>{0});  // the quit was carried out
  }
}

// The name lambda makes each row's name the test name, so a failure names its row.
INSTANTIATE_TEST_SUITE_P(CloseHandshake, Transitions, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// 6 and 8 are one away from the current epoch 7, "0" never parses, and "x" and "" are not numbers.
// None of them may move the phase, emit an event, open a prompt or exit, and confirm_close still
// reports ok for them.
TEST_F(CloseTest, StaleOrMalformedEpochsChangeNothing) {
  set_fields(Tag::Requested, K::QuitApp, 7);
  for (const char* epoch : {"6", "8", "0", "x", ""}) {
    EXPECT_FALSE(hs.begin_close_flush(epoch));
    hs.close_flush_failed(epoch);
    EXPECT_TRUE(hs.confirm_close(epoch).ok());
    EXPECT_FALSE(hs.mark_flush_failed(6));
    hs.cancel_pending_close(6);
  }
  EXPECT_EQ(fields().phase.tag, Tag::Requested);
  EXPECT_EQ(fields().epoch, 7u);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
  EXPECT_TRUE(fake.message_dialogs.empty());
  EXPECT_TRUE(fake.exit_requests.empty());
}

// The close button goes to the handshake, which keeps the window open and starts attempt 1. The
// epochs "+1" and "0001" both parse to 1. The confirm sends a second close request that the
// handshake turns into a hide: the window is hidden, not destroyed, the phase is Idle and the
// hidden close epoch records 1.
TEST_F(CloseTest, ConfirmedWindowCloseHidesTheWindowAndShowingRepeatsCloseHidden) {
  EXPECT_TRUE(main->close().ok());  // the close button
  EXPECT_FALSE(main->s.destroyed);
  EXPECT_TRUE(main->s.visible);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:1"});

  EXPECT_TRUE(hs.begin_close_flush("+1"));
  EXPECT_TRUE(hs.confirm_close("0001").ok());
  EXPECT_FALSE(main->s.destroyed);
  EXPECT_FALSE(main->s.visible);
  EXPECT_EQ(main->s.close_requests, 2);
  EXPECT_EQ(fields().phase.tag, Tag::Idle);
  EXPECT_EQ(fields().hidden_close_epoch, 1u);

  main->s.minimized = true;
  hs.show_main_window();
  hs.show_main_window();
  EXPECT_TRUE(main->s.visible);
  EXPECT_FALSE(main->s.minimized);
  EXPECT_TRUE(main->s.focused);
  // One close-hidden:1 comes from the confirm's hide and one from each of the two shows.
  EXPECT_EQ(lifecycle(),
            (std::vector<std::string>{"before-close:1", "close-hidden:1", "close-hidden:1", "close-hidden:1"}));

  // The pass was used: the next close starts attempt 2 and forgets the hidden close.
  fake.clear_events();
  EXPECT_TRUE(main->close().ok());
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:2"});
  hs.show_main_window();
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:2"});
}

// All three window steps are tried in order even though each fails, and close-hidden:4 still goes
// out for hidden epoch 4.
TEST_F(CloseTest, ShowingTheMainWindowIgnoresWindowErrors) {
  main->failing = {"show", "unminimize", "set_focus"};
  set_fields(Tag::Idle, K::CloseMainWindow, 4, 4);
  hs.show_main_window();
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"close-hidden:4"});
}

// Quit from the menu during a window close switches the attempt's kind to QuitApp and keeps epoch
// 1. Confirming then exits the app instead of hiding the window, which stays visible with only its
// first close request.
TEST_F(CloseTest, QuitDuringWindowCloseQuitsOnConfirm) {
  EXPECT_TRUE(main->close().ok());
  quit.on_menu_event("app-quit");
  EXPECT_EQ(fields().phase.kind, K::QuitApp);
  EXPECT_TRUE(hs.confirm_close("1").ok());
  EXPECT_EQ(fake.exit_requests, std::vector<int>{0});
  EXPECT_TRUE(main->s.visible);
  EXPECT_EQ(main->s.close_requests, 1);
}

struct FailedClose {
  const char* name;
  bool remove_window;
  std::string error;
};

// Confirm closes the window. A refusal returns the window's error with the "close: " prefix, and a
// destroyed window returns MAIN_WINDOW_MISSING. Either way the attempt moves to Failed with its
// kind kept, and one prompt opens. The prompt starts with the fixed text saying the save finished
// but the window did not close, followed by a blank line.
TEST_F(CloseTest, FailedWindowCloseRejectsAndOpensThePrompt) {
  for (const FailedClose& c :
       {FailedClose{"refused", false, "close: close failed"}, FailedClose{"missing", true, "MAIN_WINDOW_MISSING"}}) {
    SCOPED_TRACE(c.name);
    fake.message_dialogs.clear();
    main->failing = {"close"};
    set_fields(Tag::Flushing, K::CloseMainWindow, 5);
    if (c.remove_window) {
      ASSERT_TRUE(main->destroy().ok());
    }
    const Status st = hs.confirm_close("5");
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(fields().phase.tag, Tag::Failed);
    EXPECT_EQ(fields().phase.kind, K::CloseMainWindow);
    ASSERT_EQ(fake.message_dialogs.size(), 1u);
    EXPECT_EQ(
        fake.message_dialogs[0].dialog.message.rfind("文档已完成本次保存，但窗口没有关闭。可以重试或取消操作。\n\n", 0),
        0u);
  }
}

// Quit starts a 5 s watchdog. At 4999 ms pump runs nothing; at exactly 5 s it fires once. Because
// the page never began flushing, the attempt fails with the no-response prompt, and only that one
// timer was ever started.
TEST_F(CloseTest, WatchdogPromptsASilentPageAfterFiveSeconds) {
  quit.on_menu_event("app-quit");
  clock.advance(4999ms);
  EXPECT_EQ(fake.pump(), 0);
  EXPECT_EQ(fields().phase.tag, Tag::Requested);
  clock.advance(1ms);
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fields().phase.tag, Tag::Failed);
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  EXPECT_EQ(fake.message_dialogs[0].dialog.message,
            "页面尚未响应保存请求，无法确认最近的修改已保存。\n\n选择“仍然退出”可能丢失尚未保存的修改。");
  EXPECT_EQ(fake.timers_started(), std::vector<platform::Clock::Duration>{5s});
}

// Once the page has begun flushing, the 5 s firing does not fail the attempt; it starts a 25 s
// timer instead, for 30 s in all. Nothing fires at 1 ns short of 30 s, and at 30 s the attempt
// fails with the still-saving prompt.
TEST_F(CloseTest, WatchdogGivesAFlushingPageThirtySeconds) {
  quit.on_menu_event("app-quit");
  EXPECT_TRUE(hs.begin_close_flush("1"));
  clock.advance(5s);
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fields().phase.tag, Tag::Flushing);
  clock.advance(25s - 1ns);
  EXPECT_EQ(fake.pump(), 0);
  EXPECT_EQ(fields().phase.tag, Tag::Flushing);
  clock.advance(1ns);
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fields().phase.tag, Tag::Failed);
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  EXPECT_EQ(
      fake.message_dialogs[0].dialog.message.rfind("保存仍未完成。你可以继续重试，也可以取消操作，留在文档中。\n\n", 0),
      0u);
  EXPECT_EQ(fake.timers_started(), (std::vector<platform::Clock::Duration>{5s, 25s}));
}

// Attempt 2 starts at 2.5 s because the 2 s pass has expired by then. At 5 s attempt 1's watchdog
// is the one task pump runs, and it finds epoch 2 in Requested and changes nothing. Attempt 2's
// own watchdog is not due until 7.5 s.
TEST_F(CloseTest, WatchdogOfAFinishedOrReplacedAttemptDoesNothing) {
  quit.on_menu_event("app-quit");  // attempt 1 with its watchdog
  EXPECT_TRUE(hs.confirm_close("1").ok());
  EXPECT_EQ(fake.exit_requests, std::vector<int>{0});
  clock.advance(2500ms);
  quit.on_menu_event("app-quit");  // the pass expired: attempt 2
  clock.advance(2500ms);           // attempt 1's watchdog wakes, attempt 2's is half way
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fields().phase.tag, Tag::Requested);
  EXPECT_EQ(fields().epoch, 2u);
  EXPECT_TRUE(fake.message_dialogs.empty());
}

// The watchdog has already failed the attempt and opened the prompt. A late confirm for epoch 1 is
// still accepted and exits.
TEST_F(CloseTest, ConfirmAfterTheWatchdogGaveUpIsStillHeard) {
  quit.on_menu_event("app-quit");
  clock.advance(5s);
  fake.pump();
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  EXPECT_TRUE(hs.confirm_close("1").ok());
  EXPECT_EQ(fake.exit_requests, std::vector<int>{0});
  // The prompt is still up; its answer now finds the attempt confirmed.
  fake.message_dialogs[0].answer("取消退出");
  EXPECT_EQ(fields().phase.tag, Tag::Confirmed);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:1"});
}

// The show is queued from the other thread and has no effect until pump runs it on the main
// thread, which then emits close-hidden:4.
TEST_F(CloseTest, ShowingTheMainWindowFromAnotherThreadWaitsForTheMainThread) {
  set_fields(Tag::Idle, K::CloseMainWindow, 4, 4);
  main->s.visible = false;
  std::thread([&] { hs.show_main_window(); }).join();
  EXPECT_FALSE(main->s.visible);
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_TRUE(main->s.visible);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"close-hidden:4"});
}

// The epoch is written as a decimal string, here the uint64 maximum in full. Keys come out as
// event then epoch, and a nullopt epoch leaves its key out.
TEST_F(CloseTest, LifecyclePayloadKeepsKeyOrderAndLeavesOutAMissingEpoch) {
  emit_lifecycle(app, "before-close", 18446744073709551615u);
  emit_lifecycle(app, "foreground", std::nullopt);
  const auto events = fake.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[0].payload.dump(), R"({"event":"before-close","epoch":"18446744073709551615"})");
  EXPECT_EQ(events[1].payload.dump(), R"({"event":"foreground"})");
}

}  // namespace
}  // namespace pexora::shell::close_test
