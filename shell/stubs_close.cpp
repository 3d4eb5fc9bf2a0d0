// Placeholders until the close handshake, quit and menu land; removed by their owner.
#include "shell/app_handle.hpp"
#include "shell/app_menu.hpp"
#include "shell/close_handshake.hpp"
#include "shell/quit_delegate.hpp"
#include "shell/save_prompt.hpp"

namespace pexora::shell {
using namespace platform;
// Filling the handle slot reports success but keeps nothing, so app_handle below still answers
// null.
bool fill_app_handle_slot(App*) { return true; }
App* app_handle() { return nullptr; }
std::optional<std::uint64_t> parse_epoch(std::string_view) { return std::nullopt; }
// A close request always proceeds, with 0 as its second field; begin_close_flush reports that no
// flush started (false), and mark_flush_failed finds nothing to mark.
CloseDecision request_close(App&, CloseKind) { return {true, 0}; }
void start_install_attempt(App&) {}
bool begin_close_flush(App&, std::string_view) { return false; }
void close_flush_failed(App&, std::string_view) {}
Status confirm_close(App&, std::string_view) { return {}; }
Status perform_confirmed_close(App&, CloseKind) { return {}; }
bool mark_flush_failed(App&, std::uint64_t) { return false; }
void cancel_pending_close(App&, std::uint64_t) {}
void spawn_close_watchdog(App&, std::uint64_t) {}
// The window, lifecycle and prompt handlers here take their arguments and do nothing.
void show_main_window(App&) {}
void emit_lifecycle(App&, std::string_view, std::uint64_t) {}
void emit_lifecycle_event(App&, std::string_view, std::optional<std::uint64_t>) {}
void handle_main_window_close_request(App&, WindowEvent&) {}
void show_save_prompt(App&, std::uint64_t, SavePromptReason) {}
void on_save_prompt_answer(App&, const SavePromptContext&, const std::string&) {}
Status install_quit_delegate(App&) { return {}; }
// Termination is always answered with Now, never deferred; reply_should_terminate reports false
// whatever it is given.
TerminateReply application_should_terminate() { return TerminateReply::Now; }
bool reply_should_terminate(bool) { return false; }
void exit_application(App&, int) {}
void on_menu_event(App&, const std::string&) {}
// The menu builder always succeeds with a freshly made Menu, and run passes this function to the
// builder as spec.menu_builder.
Result<std::shared_ptr<Menu>> build_app_menu(App&) { return std::make_shared<Menu>(); }
}  // namespace pexora::shell
