#include "shell/quit_delegate.hpp"

namespace pexora::shell {

Status QuitDelegate::install() {
  // One per application: the registry refuses a second one.
  if (installed_ || !app_.state().lend(*this)) return make_error("quit delegate already installed");
  installed_ = true;
  CloseHandshake& handshake = handshake_;
  app_.set_termination_handler([&handshake] { return handshake.should_terminate(); });
  return {};
}

void QuitDelegate::on_menu_event(const std::string& id) {
  if (id != "app-quit") return;  // the page handles its own items
  if (handshake_.request_close(CloseKind::QuitApp).proceed) {
    (void)handshake_.perform_confirmed_close(CloseKind::QuitApp);
  }
}

}  // namespace pexora::shell
