/*
 * Checks the save prompt of the close handshake. show_save_prompt builds a warning dialog whose
 * title, message and buttons follow the attempt's kind and reason, and the fake app records each
 * dialog together with the answer callback that presses a button. set_fields puts the handshake
 * into a chosen phase, kind and epoch before each prompt. The tests then press buttons and read
 * back the phase, epoch, hidden_close_epoch, lifecycle events, timers, exit requests and
 * termination replies. An answer acts only while the attempt is still Failed at the epoch it was
 * shown for.
 */
#include "tests/unit/close_fixture.hpp"

namespace pexora::shell::close_test {
namespace {

using K = CloseKind;
using R = SavePromptReason;

// One expected dialog: the kind and epoch of the attempt, the epoch and reason handed to
// show_save_prompt, and the exact texts.
struct PromptCase {
  const char* name;
  K kind;
  std::uint64_t prompt_epoch;  // the attempt is 7
  R reason;
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
};

// The quit set and the update set are the only two button sets; each message ends with the
// matching closing sentence.
const std::vector<std::string> kQuitButtons{"重试保存", "仍然退出", "取消退出"};
const std::vector<std::string> kUpdateButtons{"重试保存", "跳过保存并安装", "取消更新"};
const std::string kQuitClosing = "\n\n选择“仍然退出”可能丢失尚未保存的修改。";
const std::string kUpdateClosing = "\n\n选择“跳过保存并安装”可能丢失尚未保存的修改。";

TEST_F(CloseTest, PromptTextsFollowTheAttemptsKindAndReason) {
  // The "stale install" case asks for epoch 6 while the attempt is an InstallUpdate at 7, and it
  // gets the quit title, quit closing and quit buttons rather than the update ones.
  const PromptCase cases[] = {
      {"quit silent", K::QuitApp, 7, R::PageSilent, "退出前保存",
       "页面尚未响应保存请求，无法确认最近的修改已保存。" + kQuitClosing, kQuitButtons},
      {"window close", K::CloseMainWindow, 7, R::FlushTimedOut, "退出前保存",
       "保存仍未完成。你可以继续重试，也可以取消操作，留在文档中。" + kQuitClosing, kQuitButtons},
      {"install", K::InstallUpdate, 7, R::FlushFailed, "安装更新前保存",
       "最近的修改尚未全部保存。请重试保存，或取消后处理保存问题。" + kUpdateClosing, kUpdateButtons},
      {"stale install", K::InstallUpdate, 6, R::CloseFailed, "退出前保存",
       "文档已完成本次保存，但窗口没有关闭。可以重试或取消操作。" + kQuitClosing, kQuitButtons},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first makes index 0 this case's dialog.
    fake.message_dialogs.clear();
    set_fields(Tag::Failed, c.kind, 7);
    hs.show_save_prompt(c.prompt_epoch, c.reason);
    ASSERT_EQ(fake.message_dialogs.size(), 1u);
    const platform::MessageDialog& d = fake.message_dialogs[0].dialog;
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.buttons, c.buttons);
    EXPECT_EQ(d.level, platform::MessageLevel::Warning);
    // A parent label of "main" is expected while the main window exists; the next test covers the
    // case without it.
    EXPECT_EQ(d.parent_label, "main");
  }
}

TEST_F(CloseTest, PromptHasNoParentWhenMainIsGone) {
  // Destroying the main window first leaves the prompt without a parent.
  ASSERT_TRUE(main->destroy().ok());
  set_fields(Tag::Failed, K::QuitApp, 7);
  hs.show_save_prompt(7, R::PageSilent);
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  EXPECT_EQ(fake.message_dialogs[0].dialog.parent_label, std::nullopt);
}

// Opens the prompt of attempt `epoch` as it stands now; the result presses a button on it.
std::function<void(const std::string&)> open_prompt(CloseHandshake& hs, FakeApp& fake, std::uint64_t epoch) {
  // The recorded answer is moved out and popped, so message_dialogs is empty afterwards and a
  // later check can count only new prompts.
  hs.show_save_prompt(epoch, R::PageSilent);
  platform::MessageAnswer answer = std::move(fake.message_dialogs.back().answer);
  fake.message_dialogs.pop_back();
  return answer;
}

TEST_F(CloseTest, RetryStartsTheNextAttemptAndTheOldEpochIsStale) {
  set_fields(Tag::Failed, K::CloseMainWindow, 7, 7);
  // This baseline lets the retry be shown to start exactly one new timer.
  const std::size_t timers = fake.timers_started().size();
  // The first quit button retries: the phase goes back to Requested, the epoch rises from 7 to 8
  // and before-close:8 is emitted.
  open_prompt(hs, fake, 7)("重试保存");
  EXPECT_EQ(fields().phase.tag, Tag::Requested);
  EXPECT_EQ(fields().phase.kind, K::CloseMainWindow);
  EXPECT_EQ(fields().epoch, 8u);
  EXPECT_EQ(fields().hidden_close_epoch, std::nullopt);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:8"});
  EXPECT_EQ(fake.timers_started().size(), timers + 1);

  // Calls that still carry the old epoch "7" change nothing: confirm_close returns ok but the
  // window stays visible, and begin_close_flush returns false.
  EXPECT_TRUE(hs.confirm_close("7").ok());
  EXPECT_FALSE(hs.begin_close_flush("7"));
  EXPECT_EQ(fields().phase.tag, Tag::Requested);
  EXPECT_TRUE(main->s.visible);

  // The new watchdog prompts again 5 s later.
  clock.advance(5s);
  // The one pumped task is the new timer, and it records a fresh prompt.
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fake.message_dialogs.size(), 1u);
}

TEST_F(CloseTest, LeaveCarriesOutTheKindWithoutThePage) {
  // A window close destroys the main window outright instead of hiding it.
  set_fields(Tag::Failed, K::CloseMainWindow, 7, 5);
  auto leave = open_prompt(hs, fake, 7);
  // The answer arrives from another thread to show that it is queued rather than acting at once.
  std::thread([&] { leave("仍然退出"); }).join();
  EXPECT_FALSE(main->s.destroyed);  // the answer waits for the main thread
  // Pumping runs the queued answer: the window is destroyed directly, with no close request, and
  // the handshake returns to Idle.
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fields().phase.tag, Tag::Idle);
  EXPECT_EQ(fields().hidden_close_epoch, std::nullopt);
  EXPECT_TRUE(main->s.destroyed);
  EXPECT_EQ(main->s.close_requests, 0);

  // A quit without a waiting termination request exits with status 0.
  set_fields(Tag::Failed, K::QuitApp, 8);
  // "No" is taken as the leave answer here, unlike the arbitrary strings that count as cancel
  // below.
  open_prompt(hs, fake, 8)("No");
  EXPECT_EQ(fake.exit_requests, std::vector<int>{0});
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
}

TEST_F(CloseTest, CancelEndsTheAttemptAndAnyOtherAnswerCountsAsCancel) {
  // The empty string and English labels fall through to cancel just like the real cancel button.
  for (const char* pressed : {"取消退出", "", "OK", "Cancel", "something else"}) {
    SCOPED_TRACE(pressed);
    fake.clear_events();
    set_fields(Tag::Failed, K::QuitApp, 7, 7);
    open_prompt(hs, fake, 7)(pressed);
    EXPECT_EQ(fields().phase.tag, Tag::Idle);
    // Cancel keeps the epoch at 7, whereas retry raised it.
    EXPECT_EQ(fields().epoch, 7u);
    EXPECT_EQ(fields().hidden_close_epoch, std::nullopt);
    EXPECT_EQ(lifecycle(), std::vector<std::string>{"close-cancelled:7"});
  }
  EXPECT_TRUE(fake.exit_requests.empty());
  EXPECT_TRUE(fake.terminate_replies.empty());  // none was waiting
}

TEST_F(CloseTest, CancelledInstallKeepsItsTextsAndEndsWithCloseCancelled) {
  set_fields(Tag::Failed, K::InstallUpdate, 4);
  open_prompt(hs, fake, 4)("取消更新");
  EXPECT_EQ(fields().phase.tag, Tag::Idle);
  const auto events = fake.events();
  ASSERT_FALSE(events.empty());
  // Whatever the updater sends about itself comes before the attempt's end.
  EXPECT_EQ(events.back().event, "pexora://lifecycle");
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"close-cancelled:4"});
}

TEST_F(CloseTest, AnAnswerForAnAttemptThatMovedOnDoesNothing) {
  // A waiting termination request would show any stray reply.
  ASSERT_TRUE(quit.install().ok());
  ASSERT_EQ(fake.request_termination(), platform::TerminateReply::Later);
  fake.clear_events();
  // These are every phase other than Failed.
  const Tag later[] = {Tag::Idle, Tag::Requested, Tag::Flushing, Tag::Confirmed};
  for (const char* pressed : {"重试保存", "仍然退出", "取消退出"}) {
    for (Tag tag : later) {
      set_fields(Tag::Failed, K::QuitApp, 7);
      auto press = open_prompt(hs, fake, 7);
      // The phase moves on after the prompt opens but before the button is pressed.
      set_fields(tag, K::QuitApp, 7);
      press(pressed);
      EXPECT_EQ(fields().phase.tag, tag);
    }
    set_fields(Tag::Failed, K::QuitApp, 7);
    auto press = open_prompt(hs, fake, 7);
    set_fields(Tag::Failed, K::QuitApp, 8);  // a retry raised the epoch
    press(pressed);
    EXPECT_EQ(fields().phase.tag, Tag::Failed);
    EXPECT_EQ(fields().epoch, 8u);
  }
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
  EXPECT_TRUE(fake.exit_requests.empty());
  EXPECT_TRUE(fake.terminate_replies.empty());
  EXPECT_TRUE(main->calls.empty());
}

TEST_F(CloseTest, ThePressedButtonOfTheDialogDrivesTheHandshake) {
  // The whole path runs through real calls: the app-quit menu starts attempt 1, its flush begins
  // and then fails, and that prompts with the FlushFailed message.
  quit.on_menu_event("app-quit");
  EXPECT_TRUE(hs.begin_close_flush("1"));
  hs.close_flush_failed("1");
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  // rfind with a start of 0 works as a prefix check.
  EXPECT_EQ(fake.message_dialogs[0].dialog.message.rfind("最近的修改尚未全部保存。", 0), 0u);
  fake.message_dialogs[0].answer("重试保存");
  // Retrying from the prompt starts attempt 2 with the same QuitApp kind.
  EXPECT_EQ(lifecycle(), (std::vector<std::string>{"before-close:1", "before-close:2"}));
  EXPECT_EQ(fields().phase.kind, K::QuitApp);
}

}  // namespace
}  // namespace pexora::shell::close_test
