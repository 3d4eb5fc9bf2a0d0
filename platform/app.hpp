#pragma once
// The application handle through which the shell reaches windows, events, dialogs and
// the run time. The shell's logic talks only to this interface; a backend (GTK/WebKit,
// or the fake one for tests) implements it.
//
// Every member says on which thread it may be called. Calls marked "Main thread" fail when
// made from another thread: the GTK backend logs a critical warning and answers an error or
// nothing (exit_process, which cannot answer, hands the exit to the main thread), the fake
// ends the test.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/dialogs.hpp"
#include "platform/ipc.hpp"
#include "platform/json.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"
#include "platform/state_registry.hpp"
#include "platform/window.hpp"

namespace pexora::platform {

// The answer to a termination request (a signal, the session's end).
enum class TerminateReply : std::uint8_t { Cancel = 0, Now = 1, Later = 2 };
using TerminationHandler = std::function<TerminateReply()>;
// A launcher action; `index` is the parameter of an indexed action.
using LauncherAction = std::function<void(std::optional<std::int64_t> index)>;

// A timer of the main loop. Cancelling (any thread) keeps it from firing unless it has
// fired already; dropping the handle does not.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

class App {
 public:
  virtual ~App() = default;

  // Threads. Any thread.
  virtual bool is_main_thread() const = 0;
  // Queues `work` to the event loop in order, or runs it at once on the main thread.
  // Any thread.
  virtual Status run_on_main(std::function<void()> work) = 0;
  // Runs `work` on the main thread once `delay` has passed on clock(). Any thread.
  virtual TimerHandle run_after(Clock::Duration delay, std::function<void()> work) = 0;
  // Any thread.
  virtual Runtime& runtime() = 0;
  virtual Clock& clock() = 0;

  // Shared state objects, one per type. Any thread.
  virtual StateRegistry& state() = 0;

  // Windows by label. Main thread, as is every window operation.
  virtual WindowPtr window(std::string_view label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;
  virtual Result<WindowPtr> create_window(const WindowConfig& config) = 0;

  // Sends an event to every web view; a failed delivery is ignored. Events reach the
  // pages in the order they were sent. Any thread.
  virtual void emit(std::string_view event, Json payload) = 0;
  // Sends an event to the web views of one window. Any thread.
  virtual void emit_to(std::string_view label, std::string_view event, Json payload) = 0;
  // As emit; when no page listens to the event yet (an action that started the
  // application), the last one waits for the first page that listens to it. Any thread.
  virtual void emit_when_heard(std::string_view event, const Json& payload) = 0;

  // Asks the event loop to exit with `code` (an exit request that carries a code); an
  // error when the loop is gone or already ending. Any thread.
  virtual Status request_exit(int code) = 0;
  // Runs the clean-up before exit (the Exit event, the restart) and ends the process with
  // `code`. Main thread.
  [[noreturn]] virtual void exit_process(int code) = 0;
  // Opens `uri` with the desktop's default handler for it (through the desktop's portal in a
  // sandbox); `done` gets the desktop's failure text. Main thread; `done` runs on the main
  // thread, once.
  virtual void open_uri(const std::string& uri, std::function<void(Status)> done) = 0;
  // Marks the application for restart: once the process has given up its place as the
  // running instance on its way out, `executable` is started with `args`, exactly once
  // whichever way the process ends; marked after that point, it is started at once.
  // When it cannot be started on an exit that `request_exit` asked for, this process
  // stays, takes its place back and calls `failed` with the system's text on the main
  // thread. Any thread.
  virtual void set_restart(std::filesystem::path executable, std::vector<std::string> args,
                           std::function<void(std::string)> failed) = 0;

  // Dialogs. Main thread; answers arrive on the main thread.
  virtual void show_message_dialog(MessageDialog dialog, MessageAnswer answer) = 0;
  virtual void show_save_panel(SavePanel panel, SaveAnswer answer) = 0;
  virtual void show_open_panel(OpenPanel panel, OpenAnswer answer) = 0;

  // Menus: the application menu bar, a window's own menu, a context menu. Main thread.
  virtual Status set_app_menu(std::shared_ptr<Menu> menu) = 0;
  virtual Status set_window_menu(std::string_view label, std::shared_ptr<Menu> menu) = 0;
  virtual Status popup_menu(std::string_view label, std::shared_ptr<Menu> menu, std::optional<PhysicalPosition> at) = 0;
  // Re-renders the installed menus that hold what changed in their model. Main thread.
  virtual void menus_changed(MenuTouch touched) = 0;

  // Screens and the cursor, physical pixels. Main thread.
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // False where the display server keeps window positions from clients (Wayland): the
  // compositor places windows, and position queries and moves fail. Main thread.
  virtual bool window_positions_known() { return true; }

  // Desktop settings and folders.
  // The title-bar double-click setting; nullopt when absent or unreadable. Main thread.
  virtual std::optional<std::string> titlebar_double_click_action() = 0;
  // The application's configuration folder; nullopt when it cannot be determined. Any thread.
  virtual std::optional<std::filesystem::path> config_dir() = 0;

  // Asked on every termination request; without a handler the application terminates at
  // once. Main thread.
  virtual void set_termination_handler(TerminationHandler handler) = 0;
  // The answer to a termination request that was answered Later. Any thread.
  virtual void reply_to_terminate(bool terminate) = 0;
  // An action the desktop's launcher can start by name; `indexed` actions take an index.
  // Main thread.
  virtual void add_launcher_action(const std::string& name, bool indexed, LauncherAction action) = 0;

  // Haptic feedback; none on this platform. Any thread.
  virtual bool has_haptic_performer() { return false; }
  virtual void perform_haptic(int /*pattern*/) {}

  // Identity and files the page may read through the file-system facility. Any thread.
  virtual const std::string& identifier() const = 0;
  virtual void allow_fs_path(const std::filesystem::path& path, bool recursive) = 0;
};

}  // namespace pexora::platform
