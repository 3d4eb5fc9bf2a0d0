#include "shell/quit_delegate.hpp"

#include <atomic>

#include "shell/app_handle.hpp"
#include "shell/close_handshake.hpp"
#include "shell/recent_docs.hpp"

namespace pexora::shell {

using platform::App;
using platform::TerminateReply;

namespace {

constexpr const char* kQuitDelegateClass = "PexoraSaveBeforeQuitDelegate";

// True while a termination request answered Later waits for its reply.
std::atomic<bool> pending_terminate_reply{false};

}  // namespace

Status install_quit_delegate(App& app) {
  if (!fill_app_handle_slot(&app)) return make_error("quit delegate already installed");
  platform::DelegateHost& host = app.delegate_host();
  platform::DelegateObject* delegate = host.delegate();
  if (!delegate) return make_error("missing application delegate");
  const platform::DelegateClass* original = delegate->get_class();
  auto cls = host.create_class(kQuitDelegateClass, original,
                               {.should_terminate = application_should_terminate, .dock_menu = application_dock_menu});
  if (!cls) return make_error("quit delegate class already exists");
  const platform::DelegateClass* previous = delegate->set_class(cls.value());
  if (previous != original) {
    // Someone switched the class meanwhile: give the object back what it had.
    delegate->set_class(previous);
    return make_error("application delegate class changed concurrently");
  }
  return {};
}

TerminateReply application_should_terminate() {
  App* app = app_handle();
  if (!app) return TerminateReply::Cancel;
  if (!app->window("main")) {
    pending_terminate_reply.store(false);
    return TerminateReply::Now;
  }
  if (request_close(*app, CloseKind::QuitApp).proceed) {
    pending_terminate_reply.store(false);
    return TerminateReply::Now;
  }
  // The handshake's end answers through reply_should_terminate.
  pending_terminate_reply.store(true);
  return TerminateReply::Later;
}

bool reply_should_terminate(bool terminate) {
  App* app = app_handle();
  if (!app) return false;
  if (!pending_terminate_reply.exchange(false)) return false;
  (void)app->run_on_main([app, terminate] { app->reply_to_terminate(terminate); });
  return true;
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
