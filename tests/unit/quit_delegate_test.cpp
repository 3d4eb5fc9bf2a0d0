#include "shell/save_prompt.hpp"
#include "tests/unit/close_fixture.hpp"

namespace pexora::shell::testing {
namespace {

using platform::DelegateClass;
using platform::DelegateHost;
using platform::DelegateObject;
using platform::TerminateReply;

constexpr const char* kClassName = "PexoraSaveBeforeQuitDelegate";

// An application without a delegate.
class NoDelegateHost : public DelegateHost {
 public:
  DelegateObject* delegate() override { return nullptr; }
};

// Another party switches the delegate's class while the quit delegate is being made.
class RacingHost : public DelegateHost {
 public:
  RacingHost() : other(DelegateHost::create_class("OtherDelegate", base_class(), {}).value()) {}
  Result<const DelegateClass*> create_class(const std::string& name, const DelegateClass* super,
                                            platform::DelegateMethods methods) override {
    delegate()->set_class(other);
    return DelegateHost::create_class(name, super, std::move(methods));
  }
  const DelegateClass* other;
};

TEST_F(CloseTest, InstallingTheQuitDelegateSwitchesTheDelegatesClass) {
  DelegateObject& delegate = *fake.delegate.delegate();
  const DelegateClass* original = delegate.get_class();
  ASSERT_TRUE(install_quit_delegate(app).ok());
  EXPECT_EQ(app_handle(), &app);
  EXPECT_EQ(delegate.get_class()->name(), kClassName);
  EXPECT_EQ(delegate.get_class()->superclass(), original);
  // The delegate now asks the page before the application terminates.
  EXPECT_EQ(delegate.should_terminate(), TerminateReply::Later);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{"before-close:1"});

  // A second installation fails before touching the delegate.
  const DelegateClass* installed = delegate.get_class();
  EXPECT_EQ(install_quit_delegate(app).error(), "quit delegate already installed");
  EXPECT_EQ(delegate.get_class(), installed);
}

TEST_F(CloseTest, QuitDelegateInstallationFailures) {
  NoDelegateHost no_delegate;
  DelegateHost taken;
  ASSERT_TRUE(taken.create_class(kClassName, taken.base_class(), {}).ok());
  RacingHost racing;

  struct Case {
    DelegateHost* host;
    std::string error;
  };
  for (const Case& c :
       {Case{&no_delegate, "missing application delegate"}, Case{&taken, "quit delegate class already exists"},
        Case{&racing, "application delegate class changed concurrently"}}) {
    SCOPED_TRACE(c.error);
    reset_app_handle_slot_for_testing();
    app.host = c.host;
    EXPECT_EQ(install_quit_delegate(app).error(), c.error);
    EXPECT_EQ(app_handle(), &app);  // the slot stays filled
  }
  // The racing class is given back, not replaced by the quit delegate.
  EXPECT_EQ(racing.delegate()->get_class(), racing.other);
  EXPECT_EQ(taken.delegate()->get_class(), taken.base_class());
}

TEST_F(CloseTest, TerminationRequestsAreAnsweredByTheHandshake) {
  // Not ready yet: cancelled.
  EXPECT_EQ(application_should_terminate(), TerminateReply::Cancel);
  EXPECT_FALSE(reply_should_terminate(true));
  ASSERT_TRUE(install_quit_delegate(app).ok());

  // The page holds work: put off, then answered once when the page confirms.
  EXPECT_EQ(application_should_terminate(), TerminateReply::Later);
  EXPECT_TRUE(begin_close_flush(app, "1"));
  EXPECT_TRUE(confirm_close(app, "1").ok());
  EXPECT_EQ(fake.terminate_replies, std::vector<bool>{true});
  EXPECT_TRUE(fake.exit_requests.empty());
  EXPECT_FALSE(reply_should_terminate(true));

  // Within 2 s of the confirmation the next request passes at once, and only once.
  clock.advance(2s);
  EXPECT_EQ(application_should_terminate(), TerminateReply::Now);
  EXPECT_EQ(application_should_terminate(), TerminateReply::Later);
  EXPECT_EQ(lifecycle(), (std::vector<std::string>{"before-close:1", "before-close:2"}));
}

TEST_F(CloseTest, CancelAtThePromptCancelsTheTerminationAndTheNextRequestStartsAnew) {
  ASSERT_TRUE(install_quit_delegate(app).ok());
  EXPECT_EQ(application_should_terminate(), TerminateReply::Later);
  ASSERT_TRUE(clock.wait_for_sleeps(1));
  clock.advance(5s);
  ASSERT_TRUE(threads_settle(0));
  fake.pump();
  ASSERT_EQ(fake.message_dialogs.size(), 1u);
  EXPECT_EQ(fake.message_dialogs[0].dialog.title, "退出前保存");

  // A retry keeps the request waiting for the next attempt.
  on_save_prompt_answer(app, {1, "重试保存", "仍然退出", false}, "重试保存");
  EXPECT_TRUE(fake.terminate_replies.empty());
  ASSERT_TRUE(mark_flush_failed(app, 2));
  on_save_prompt_answer(app, {2, "重试保存", "仍然退出", false}, "取消退出");
  EXPECT_EQ(fake.terminate_replies, std::vector<bool>{false});
  EXPECT_TRUE(fake.exit_requests.empty());

  EXPECT_EQ(application_should_terminate(), TerminateReply::Later);
  EXPECT_EQ(lifecycle(),
            (std::vector<std::string>{"before-close:1", "before-close:2", "close-cancelled:2", "before-close:3"}));
}

TEST_F(CloseTest, LeaveAtThePromptLetsAWaitingTerminationGo) {
  ASSERT_TRUE(install_quit_delegate(app).ok());
  EXPECT_EQ(application_should_terminate(), TerminateReply::Later);
  ASSERT_TRUE(mark_flush_failed(app, 1));
  // Answered from the prompt's own thread; the reply itself runs on the main thread.
  std::thread([&] { on_save_prompt_answer(app, {1, "重试保存", "仍然退出", false}, "仍然退出"); }).join();
  EXPECT_TRUE(fake.terminate_replies.empty());
  EXPECT_EQ(fake.pump(), 1);
  EXPECT_EQ(fake.terminate_replies, std::vector<bool>{true});
  EXPECT_TRUE(fake.exit_requests.empty());
}

TEST_F(CloseTest, TerminationWithoutMainWindowIsImmediate) {
  ASSERT_TRUE(install_quit_delegate(app).ok());
  ASSERT_TRUE(main->destroy().ok());
  EXPECT_EQ(application_should_terminate(), TerminateReply::Now);
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
}

TEST_F(CloseTest, MenuQuitTwiceWhileFlushingQuitsOnce) {
  on_menu_event(app, "some-page-item");
  EXPECT_EQ(lifecycle(), std::vector<std::string>{});
  on_menu_event(app, "app-quit");
  EXPECT_TRUE(begin_close_flush(app, "1"));
  on_menu_event(app, "app-quit");
  EXPECT_EQ(lifecycle(), (std::vector<std::string>{"before-close:1", "before-close:1"}));
  EXPECT_TRUE(confirm_close(app, "1").ok());
  EXPECT_EQ(fake.exit_requests, std::vector<int>{0});
  // The exit asked for passes the handshake; the menu within 2 s quits at once.
  on_menu_event(app, "app-quit");
  EXPECT_EQ(fake.exit_requests, (std::vector<int>{0, 0}));
  EXPECT_EQ(lifecycle().size(), 2u);
}

TEST_F(CloseTest, ExitFallsBackToEndingTheProcess) {
  exit_application(app, 3);
  EXPECT_EQ(fake.exit_requests, std::vector<int>{3});
  EXPECT_FALSE(fake.exited_with);

  fake.fail_request_exit = true;
  EXPECT_THROW(exit_application(app, 4), platform::fake::FakeExit);
  EXPECT_EQ(fake.exited_with, 4);
}

}  // namespace
}  // namespace pexora::shell::testing
