#pragma once
// The quit paths: the answer to termination requests and the menu's quit item. Both
// hand the quit to the close handshake.
#include <string>

#include "platform/app.hpp"
#include "shell/close_handshake.hpp"

namespace pexora::shell {

class QuitDelegate {
 public:
  QuitDelegate(platform::App& app, CloseHandshake& handshake) : app_(app), handshake_(handshake) {}

  // Main thread. Makes the handshake answer the application's termination requests.
  // Error: "quit delegate already installed".
  Status install();
  bool installed() const { return installed_; }

  // The application's menu events; only "app-quit" is the shell's. Main thread.
  void on_menu_event(const std::string& id);

 private:
  platform::App& app_;
  CloseHandshake& handshake_;
  bool installed_ = false;
};

}  // namespace pexora::shell
