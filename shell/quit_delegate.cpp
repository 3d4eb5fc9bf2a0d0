#include "shell/quit_delegate.hpp"

#include "shell/close_handshake.hpp"

namespace pexora::shell {

using platform::App;
using platform::TerminateReply;

Status QuitDelegate::install() {
  if (installed_ || !app_.state().lend(*this)) return make_error("quit delegate already installed");
  installed_ = true;
  app_.set_termination_handler([this] { return should_terminate(); });
  return {};
}

TerminateReply QuitDelegate::should_terminate() {
  if (!app_.window("main")) {
    pending_.store(false);
    return TerminateReply::Now;
  }
  if (request_close(app_, CloseKind::QuitApp).proceed) {
    pending_.store(false);
    return TerminateReply::Now;
  }
  // The handshake's end answers through reply_should_terminate.
  pending_.store(true);
  return TerminateReply::Later;
}

bool QuitDelegate::reply(bool terminate) {
  if (!pending_.exchange(false)) return false;
  platform::App& app = app_;
  (void)app.run_on_main([&app, terminate] { app.reply_to_terminate(terminate); });
  return true;
}

bool reply_should_terminate(App& app, bool terminate) {
  auto quit = app.state().get<QuitDelegate>();
  return quit && quit->reply(terminate);
}

void exit_application(App& app, int status) {
  auto request = [&app, status] {
    if (!app.request_exit(status)) app.exit_process(status);
  };
  if (app.is_main_thread()) {
    request();
  } else if (!app.run_on_main(request)) {
    app.exit_process(status);
  }
}

void on_menu_event(App& app, const std::string& id) {
  if (id != "app-quit") return;  // the page handles its own items
  if (request_close(app, CloseKind::QuitApp).proceed) (void)perform_confirmed_close(app, CloseKind::QuitApp);
}

}  // namespace pexora::shell
