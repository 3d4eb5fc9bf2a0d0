#include "tests/unit/close_fixture.hpp"

namespace pexora::shell::close_test {
namespace {

using platform::TerminateReply;

TEST_F(CloseTest, InstallingTheQuitDelegateMakesItTheTerminationHandler) {
  // The platform's own answer: terminate at once.
  EXPECT_EQ(fake.request_termination(), TerminateReply::Now);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
  ASSERT_TRUE(quit.install().ok());
  // The delegate now asks the page before the application terminates.
  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:1"});

  // A second installation fails, and so does a second delegate for the same application.
  EXPECT_EQ(quit.install().error(), "quit delegate already installed");
  QuitDelegate other{app, hs};
  EXPECT_EQ(other.install().error(), "quit delegate already installed");
  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
}

TEST_F(CloseTest, TerminationRequestsAreAnsweredByTheHandshake) {
  // Not installed yet: no request can be waiting.
  EXPECT_FALSE(hs.reply_should_terminate(true));
  ASSERT_TRUE(quit.install().ok());

  // The page holds work: put off, then answered once when the page confirms.
  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
  EXPECT_TRUE(hs.begin_close_flush("1"));
  EXPECT_TRUE(hs.confirm_close("1").ok());
  EXPECT_EQ(fake.terminate_replies, std::vector<bool>{true});
  EXPECT_TRUE(fake.exit_requests.empty());
  EXPECT_FALSE(hs.reply_should_terminate(true));

  // Within 2 s of the confirmation the next request passes at once, and only once.
  clock.advance(2s);
  EXPECT_EQ(fake.request_termination(), TerminateReply::Now);
  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
  EXPECT_EQ(lifecycle(), (std::vector<std::string>{"before-close:1", "before-close:2"}));
}

TEST_F(CloseTest, CancelAtThePromptCancelsTheTerminationAndTheNextRequestStartsAnew) {
  ASSERT_TRUE(quit.install().ok());
  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
  clock.advance(5s);
  fake.pump();
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  EXPECT_EQ(fake.message_dialogs[0].dialog.title, "退出前保存");

  // A retry keeps the request waiting for the next attempt.
  fake.message_dialogs[0].answer("重试保存");
  EXPECT_TRUE(fake.terminate_replies.empty());
  hs.close_flush_failed("2");
  ASSERT_EQ(fake.message_dialogs.size(), 2u);
  fake.message_dialogs[1].answer("取消退出");
  EXPECT_EQ(fake.terminate_replies, std::vector<bool>{false});
  EXPECT_TRUE(fake.exit_requests.empty());

  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
  EXPECT_EQ(lifecycle(),
            (std::vector<std::string>{"before-close:1", "before-close:2", "close-cancelled:2", "before-close:3"}));
}

TEST_F(CloseTest, LeaveAtThePromptLetsAWaitingTerminationGo) {
  ASSERT_TRUE(quit.install().ok());
  EXPECT_EQ(fake.request_termination(), TerminateReply::Later);
  hs.close_flush_failed("1");
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  // An answer from another thread is handled on the main thread, and so is the reply.
  std::thread([&] { fake.message_dialogs[0].answer("仍然退出"); }).join();
  EXPECT_TRUE(fake.terminate_replies.empty());
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fake.terminate_replies, std::vector<bool>{true});
  EXPECT_TRUE(fake.exit_requests.empty());
}

TEST_F(CloseTest, TerminationWithoutMainWindowIsImmediate) {
  ASSERT_TRUE(quit.install().ok());
  ASSERT_TRUE(main->destroy().ok());
  EXPECT_EQ(fake.request_termination(), TerminateReply::Now);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
}

TEST_F(CloseTest, MenuQuitTwiceWhileFlushingQuitsOnce) {
  quit.on_menu_event("some-page-item");
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
  quit.on_menu_event("app-quit");
  EXPECT_TRUE(hs.begin_close_flush("1"));
  quit.on_menu_event("app-quit");
  EXPECT_EQ(lifecycle(), (std::vector<std::string>{"before-close:1", "before-close:1"}));
  EXPECT_TRUE(hs.confirm_close("1").ok());
  EXPECT_EQ(fake.exit_requests, std::vector<int>{0});
  // The exit asked for passes the handshake; the menu within 2 s quits at once.
  quit.on_menu_event("app-quit");
  EXPECT_EQ(fake.exit_requests, (std::vector<int>{0, 0}));
  EXPECT_EQ(lifecycle().size(), 2u);
}

TEST_F(CloseTest, ExitFallsBackToEndingTheProcess) {
  hs.exit_application(3);
  EXPECT_EQ(fake.exit_requests, std::vector<int>{3});
  EXPECT_FALSE(fake.exited_with);

  fake.fail_request_exit = true;
  EXPECT_THROW(hs.exit_application(4), platform::fake::FakeExit);
  EXPECT_EQ(fake.exited_with, 4);
}

}  // namespace
}  // namespace pexora::shell::close_test
