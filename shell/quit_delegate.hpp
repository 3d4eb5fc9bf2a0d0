#pragma once
// Quitting: the application delegate's answer to termination requests, the menu's quit
// item, answering a put-off request, and ending the application.
#include <string>

#include "platform/app.hpp"

namespace pexora::shell {

// Fills the application handle slot, then switches the delegate to the run-time class
// "PexoraSaveBeforeQuitDelegate". Errors: "quit delegate already installed",
// "missing application delegate", "quit delegate class already exists",
// "application delegate class changed concurrently".
Status install_quit_delegate(platform::App& app);

// The delegate's answer to a termination request.
platform::TerminateReply application_should_terminate();

// Answers a put-off termination request once; answers whether one was waiting.
bool reply_should_terminate(bool terminate);

void exit_application(platform::App& app, int status);

void on_menu_event(platform::App& app, const std::string& id);

}  // namespace pexora::shell
