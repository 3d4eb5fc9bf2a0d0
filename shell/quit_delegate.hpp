#pragma once
// Quitting: the answer to termination requests, the menu's quit item, answering a
// put-off request, and ending the application.
#include <atomic>
#include <string>

#include "platform/app.hpp"

namespace pexora::shell {

class QuitDelegate {
 public:
  explicit QuitDelegate(platform::App& app) : app_(app) {}

  // Main thread. Makes this the application's termination handler and the object that
  // reply_should_terminate finds. Error: "quit delegate already installed".
  Status install();
  bool installed() const { return installed_; }

  // The answer to a termination request. Main thread.
  platform::TerminateReply should_terminate();
  // Answers a put-off termination request once; answers whether one was waiting. Any thread.
  bool reply(bool terminate);

 private:
  platform::App& app_;
  bool installed_ = false;
  // True while a termination request answered Later waits for its reply.
  std::atomic<bool> pending_{false};
};

// Through the installed QuitDelegate; false when none is installed or no request waits.
bool reply_should_terminate(platform::App& app, bool terminate);

void exit_application(platform::App& app, int status);

void on_menu_event(platform::App& app, const std::string& id);

}  // namespace pexora::shell
