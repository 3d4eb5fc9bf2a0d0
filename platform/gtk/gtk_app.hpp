#pragma once
// The application on GTK 4: the event loop, the windows by label, run events, exit and
// restart. Everything here runs on the main thread unless a method says otherwise.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/application_spec.hpp"
#include "platform/ipc_router.hpp"

namespace pexora::platform::gtk {

class GtkWin;
class MenuRenderer;
class SignalWatch;

// A GDK monitor in physical pixels (desktop_info.cpp).
Monitor describe_monitor(GdkMonitor* m);

class GtkApp final : public App {
 public:
  explicit GtkApp(ApplicationSpec spec);
  ~GtkApp() override;

  // Creates the GtkApplication and runs the menu builder; an error fails the build.
  Status init();
  int run(RunEventHandler on_event);

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  Status run_on_main(std::function<void()> work) override;
  TimerHandle run_after(Clock::Duration delay, std::function<void()> work) override;
  Runtime& runtime() override { return *spec_.runtime; }
  Clock& clock() override { return clock_; }
  StateRegistry& state() override { return *spec_.state; }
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
  std::optional<std::filesystem::path> config_dir() override;
  void set_termination_handler(TerminationHandler handler) override;
  void reply_to_terminate(bool terminate) override;
  void add_launcher_action(const std::string& name, bool indexed, LauncherAction action) override;
  const std::string& identifier() const override { return spec_.identifier; }
  void allow_fs_path(const std::filesystem::path& path, bool recursive) override;

  // Backend internals.
  const ApplicationSpec& spec() const { return spec_; }
  GtkApplication* gtk_app() const { return app_; }
  IpcRouter& router() { return *router_; }
  MenuRenderer& menus() { return *menus_; }
  std::shared_ptr<GtkWin> find_window(std::string_view label);
  std::shared_ptr<GtkWin> window_of_view(WebKitWebView* view);
  // Runs the scripts of a message answer in pieces (answer_scripts) in the page of the
  // window labelled so, after the events sent before them. Main thread.
  void deliver_answer(std::string label, std::vector<std::string> scripts);
  // The focused window, else the first one.
  std::shared_ptr<GtkWin> active_window();
  void window_destroyed(GtkWin& win);
  // Asks the termination handler (signals, the session, the Quit item).
  void ask_terminate(bool from_session);
  // Raises an exit request; `code` empty: the framework's own, which the handler may stop.
  void raise_exit_request(std::optional<int> code);
  // Ends the loop with `code` after the Exit event (once).
  // `may_stay`: an exit the application asked for, which a restart that cannot start
  // calls off.
  void finish(int code, bool may_stay = false);
  bool diagnostics() const { return diagnostics_; }
  // False, with a critical warning naming `what`, when called off the main thread.
  bool on_main_thread(const char* what) const;
  // The startup id (X11) or activation token (Wayland) of the desktop's request being
  // handled, for the window it brings forward; empty once taken.
  std::optional<std::string> take_launch_startup_id();
  // Gives a window the application's icon (app_icon.cpp).
  void apply_window_icon(GtkWindow* window);
  void apply_about_logo(GtkAboutDialog* dialog);
  // The session in which every web view keeps its data, in the folders named after the
  // identifier (web_storage.cpp).
  WebKitNetworkSession* network_session();

 private:
  static void on_startup(GApplication* app, gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* cmd, gpointer self);
  static void on_query_end(GtkApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_open(GApplication* app, GFile** files, int count, const char* hint, gpointer self);
  void start_primary();
  void second_launch(GApplicationCommandLine* cmd);
  RunEvent reopen_event();
  void deliver(RunEvent& event);
  void deliver_later(RunEvent event);
  void note_launch_startup_id();
  // Ends the launch's startup notification when no window took its id.
  void settle_launch_startup_id();
  // Names the windows' icon and class after the identifier (app_icon.cpp).
  void setup_icons();
  // An event, or an answer in pieces, on its way to the pages, in the order it was sent.
  struct Delivery {
    std::optional<std::string> label;  // none: every listening page
    bool answer = false;               // an answer: to the labelled page, which need not listen
    std::string event;
    std::vector<std::string> scripts;  // run in order; more than one for a large payload
    bool ready = false;                // main thread
    std::size_t sent = 0;              // scripts run so far; main thread
    std::vector<std::string> views;    // the pages it goes to, chosen at its first script
  };
  void send_event(std::optional<std::string> label, std::string_view event, Json payload);
  // Delivers the events that are written, from the front, up to the first still written;
  // the scripts of a large payload one per turn of the main loop.
  void deliver_ready();
  bool next_script_scheduled_ = false;  // main thread
  void drain_main_queue();
  struct Restart {
    std::filesystem::path executable;
    std::vector<std::string> args;
    std::function<void(std::string)> failed;
  };
  // Gives up the bus name (once) and starts the marked restart; later marks start at once.
  // Answers a restart that could not start, with the system's text.
  std::optional<std::pair<Restart, std::string>> spawn_restart();
  void release_bus_name();
  bool claim_bus_name();
  void clear_inhibit();

  ApplicationSpec spec_;
  SystemClock clock_;
  TerminationHandler termination_handler_;
  std::thread::id main_thread_;
  GtkApplication* app_ = nullptr;
  std::unique_ptr<IpcRouter> router_;
  std::unique_ptr<MenuRenderer> menus_;
  std::unique_ptr<SignalWatch> signals_;
  RunEventHandler on_event_;
  std::map<std::string, std::shared_ptr<GtkWin>, std::less<>> windows_;
  bool started_ = false;
  std::atomic<bool> finished_{false};
  bool exit_delivered_ = false;
  int exit_code_ = 0;
  bool terminate_pending_ = false;
  guint inhibit_cookie_ = 0;
  bool diagnostics_ = false;
  std::optional<std::string> launch_startup_id_;
  std::string spent_startup_id_;
  bool themed_icon_ = false;  // the icon theme has the application's icon
  WebKitNetworkSession* network_session_ = nullptr;

  std::mutex restart_mu_;
  std::optional<Restart> restart_;
  bool restart_passed_ = false;  // the point where the restart starts has been passed

  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  std::deque<std::shared_ptr<Delivery>> deliveries_;  // main thread
  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_ended_{false};
};

}  // namespace pexora::platform::gtk
