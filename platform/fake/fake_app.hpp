#pragma once
// A platform without a display: windows are records, events and dialogs are logged,
// and tests answer dialogs and drive the main-thread queue and the timers themselves.
// A main-thread call made from another thread aborts the test with a message naming it.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/application_spec.hpp"

namespace pexora::platform {
class IpcRouter;
}

namespace pexora::platform::fake {

class FakeApp;

struct FakeWindowState {
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool focused = false;
  bool destroyed = false;
  bool document_edited = false;
  std::optional<Theme> theme;
  std::string title;
  PhysicalPosition position{100, 100};
  PhysicalSize size{1280, 800};
  double scale = 1.0;
  int print_count = 0;
  int close_requests = 0;
  bool material = false;
};

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeApp& app, WindowConfig config);
  const std::string& label() const override { return config_.label; }
  bool is_webview_window() const override { return webview_window; }

  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_focus() override;
  Status set_fullscreen(bool on) override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<double> scale_factor() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Status set_inner_size(PhysicalSize size) override;
  // The configured minimum at the window's scale.
  std::optional<PhysicalSize> min_inner_size() const override;
  Status set_outer_position(PhysicalPosition position) override;
  Status load_page(const std::string& url) override;
  // From the router when one is set, else from `listening`.
  bool page_hears(std::string_view event) const override;
  Status close() override;
  Status destroy() override;
  Status set_title(const std::string& title) override;
  Result<std::string> title() const override;
  Status set_theme(std::optional<Theme> theme) override;
  Result<std::optional<Theme>> theme() const override;
  Status set_document_edited(bool edited) override;
  Status print() override;
  Status start_dragging() override;
  Status set_background_color(std::optional<std::uint32_t> rgba) override;
  Status apply_sidebar_material() override;
  void set_event_handler(std::function<void(WindowEvent&)> handler) override;

  // Raises an event as the platform would; answers whether a close was prevented.
  bool raise(WindowEventKind kind);

  const WindowConfig& config() const { return config_; }
  FakeWindowState s;
  // Operations named here fail with "<op> failed" (e.g. "outer_position", "close").
  std::vector<std::string> failing;
  std::vector<std::string> calls;  // operation names in call order
  bool webview_window = true;
  std::vector<std::string> pages;      // the addresses loaded by load_page, in order
  std::vector<std::string> listening;  // events the page listens to, without a router

 private:
  Status op(const char* name) const;
  FakeApp& app_;
  WindowConfig config_;
  std::function<void(WindowEvent&)> handler_;
};

struct EmittedEvent {
  std::string target;  // empty: every web view
  std::string event;
  Json payload;
};

struct PendingMessageDialog {
  MessageDialog dialog;
  MessageAnswer answer;
};

struct PendingSavePanel {
  SavePanel panel;
  SaveAnswer answer;
};

struct PendingOpenPanel {
  OpenPanel panel;
  OpenAnswer answer;
};

class FakeApp final : public App {
 public:
  // The constructing thread counts as the main thread.
  explicit FakeApp(std::shared_ptr<StateRegistry> state = nullptr, Runtime* runtime = nullptr, Clock* clock = nullptr);
  ~FakeApp() override;

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  Status run_on_main(std::function<void()> work) override;
  TimerHandle run_after(Clock::Duration delay, std::function<void()> work) override;
  Runtime& runtime() override { return *runtime_; }
  Clock& clock() override { return *clock_; }
  StateRegistry& state() override { return *state_; }
  WindowPtr window(std::string_view label) override;
  std::vector<WindowPtr> windows() override;
  Result<WindowPtr> create_window(const WindowConfig& config) override;
  void emit(std::string_view event, Json payload) override;
  void emit_to(std::string_view label, std::string_view event, Json payload) override;
  Status request_exit(int code) override;
  [[noreturn]] void exit_process(int code) override;
  void emit_when_heard(std::string_view event, const Json& payload) override;
  void open_uri(const std::string& uri, std::function<void(Status)> done) override;
  void set_restart(std::filesystem::path executable, std::vector<std::string> args,
                   std::function<void(std::string)> failed) override;
  void show_message_dialog(MessageDialog dialog, MessageAnswer answer) override;
  void show_save_panel(SavePanel panel, SaveAnswer answer) override;
  void show_open_panel(OpenPanel panel, OpenAnswer answer) override;
  Status set_app_menu(std::shared_ptr<Menu> menu) override;
  Status set_window_menu(std::string_view label, std::shared_ptr<Menu> menu) override;
  Status popup_menu(std::string_view label, std::shared_ptr<Menu> menu, std::optional<PhysicalPosition> at) override;
  void menus_changed(MenuTouch touched) override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override;
  bool window_positions_known() override;
  std::optional<std::string> titlebar_double_click_action() override;
  std::optional<std::filesystem::path> config_dir() override { return config_folder; }
  void set_termination_handler(TerminationHandler handler) override;
  void reply_to_terminate(bool terminate) override;
  void add_launcher_action(const std::string& name, bool indexed, LauncherAction action) override;
  const std::string& identifier() const override { return id_; }
  void allow_fs_path(const std::filesystem::path& path, bool recursive) override;

  // Test controls.
  std::shared_ptr<FakeWindow> add_window(WindowConfig config);
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Runs work queued from other threads with run_on_main and the timers that are due on
  // clock(), in order; answers how many ran.
  int pump();
  // The delays of the timers started so far, oldest first.
  std::vector<Clock::Duration> timers_started() const;
  // A termination request as the platform raises it: asks the handler (Now without one).
  TerminateReply request_termination();
  // Starts a launcher action as the desktop does; false when there is none of that name.
  bool activate_launcher_action(const std::string& name, std::optional<std::int64_t> index = std::nullopt);
  // Waits until queued main-thread work exists (or the timeout passes), then pumps.
  int pump_wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  std::vector<EmittedEvent> events() const;
  // With a router set, each emitted event is also handed to the web views whose page
  // listens to it, as the real backends do; `deliveries` lists them (target: the view).
  IpcRouter* router = nullptr;
  std::vector<EmittedEvent> deliveries() const;
  std::vector<EmittedEvent> events_named(std::string_view event) const;
  void clear_events();
  // Addresses given to open_uri; a failure text makes it fail.
  std::vector<std::string> opened_uris;
  std::optional<std::string> open_uri_failure;
  // Dialogs shown so far, oldest first; answering removes them.
  std::vector<PendingMessageDialog> message_dialogs;
  std::vector<PendingSavePanel> save_panels;
  std::vector<PendingOpenPanel> open_panels;

  std::vector<Monitor> monitor_list;
  bool positions_known = true;  // false: a compositor that places windows itself
  std::optional<std::string> titlebar_action;
  std::optional<std::filesystem::path> config_folder;
  std::vector<int> exit_requests;
  std::vector<bool> terminate_replies;
  std::optional<int> exited_with;  // exit_process throws FakeExit after recording
  // The restart marked last, and the restarts started, as the GTK backend starts them: once,
  // when the loop ends (end_loop), or by exit_process, or at once when marked after that.
  std::optional<std::pair<std::filesystem::path, std::vector<std::string>>> restart;
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> restarts_started;
  // What the marked restart calls when the new version cannot start; a test calls it.
  std::function<void(std::string)> restart_failed;
  // The event loop ends: exit requests fail from now on and a marked restart starts.
  void end_loop();
  std::shared_ptr<Menu> app_menu;
  std::map<std::string, std::shared_ptr<Menu>, std::less<>> window_menus;
  int menu_renders = 0;
  std::vector<std::pair<std::filesystem::path, bool>> fs_scope;
  bool fail_create_window = false;
  bool fail_run_on_main = false;
  bool fail_request_exit = false;

 private:
  friend class FakeWindow;
  struct Timer {
    Clock::TimePoint due;
    std::uint64_t order = 0;
    std::function<void()> work;
    std::shared_ptr<std::atomic<bool>> cancelled;  // also set once the timer has fired
  };
  // Aborts the test when called off the main thread.
  void require_main(const char* what) const;
  bool run_due_timer();
  void start_restart();

  std::thread::id main_thread_;
  std::shared_ptr<StateRegistry> state_;
  std::unique_ptr<Runtime> own_runtime_;
  Runtime* runtime_;
  std::unique_ptr<Clock> own_clock_;
  Clock* clock_;
  std::string id_ = "org.pexora.test";
  mutable std::mutex mu_;  // guards events_, deliveries_, main_queue_, timers_, the restart
  std::condition_variable main_cv_;
  std::vector<EmittedEvent> events_;
  std::vector<EmittedEvent> deliveries_;
  std::deque<std::function<void()>> main_queue_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<Timer> timers_;
  std::vector<Clock::Duration> timers_started_;
  std::uint64_t timer_order_ = 0;
  TerminationHandler termination_handler_;
  std::map<std::string, LauncherAction, std::less<>> launcher_actions_;
  bool loop_ended_ = false;
  bool restart_passed_ = false;
};

// Thrown by FakeApp::exit_process so tests can observe the exit.
struct FakeExit {
  int code;
};

// Builds FakeApps: the menu builder runs once at build, the configured windows are
// created and the set-up runs when the loop starts, then `script` runs as the loop.
class FakeBackend final : public Backend {
 public:
  Result<std::unique_ptr<BuiltApp>> build(ApplicationSpec spec) override;
  bool fail_build = false;
  bool fail_window_creation = false;
  // The "event loop": gets the app and the run-event handler. Default: Ready then Exit.
  std::function<int(FakeApp&, const RunEventHandler&)> script;
  FakeApp* last_app = nullptr;
  ApplicationSpec last_spec;
  std::vector<std::string> log;  // "build", "menu", "window:main", "setup", ...
};

}  // namespace pexora::platform::fake
