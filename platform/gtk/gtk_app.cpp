#include "platform/gtk/gtk_app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/main_work_mark.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/page_helpers.hpp"
#include "platform/gtk/termination.hpp"
#include "platform/guarded.hpp"
#include "platform/ipc_json.hpp"
#include "platform/small_file.hpp"
#include "platform/spawn.hpp"

namespace pexora::platform::gtk {

namespace {

// How long the end of the run waits for tasks once transfers have been stopped: disk
// work finishes, a hung one does not hold the process.
constexpr std::chrono::milliseconds kTaskPatience{5000};

// The process's own arguments: a second launch forwards them to the first instance.
std::vector<std::string> own_arguments() {
  std::vector<std::string> args = own_command_line();
  if (args.empty()) args.emplace_back("pexora");
  return args;
}

}  // namespace

GtkApp::GtkApp(ApplicationSpec spec) : spec_(std::move(spec)), main_thread_(std::this_thread::get_id()) {
  if (!spec_.state) spec_.state = std::make_shared<StateRegistry>();
  if (!spec_.runtime) spec_.runtime = std::make_shared<ThreadPoolRuntime>();
  const char* console = std::getenv("PEXORA_WEBVIEW_CONSOLE");
  diagnostics_ = console && std::string(console) == "1";
}

GtkApp::~GtkApp() {
  signals_.reset();
  windows_.clear();
  menus_.reset();
  if (network_session_) g_object_unref(network_session_);
  // Nothing left with the loop (idle work) or the application reaches this object once it
  // is gone.
  while (g_source_remove_by_user_data(this)) {
  }
  if (app_) {
    g_signal_handlers_disconnect_by_data(app_, this);
    g_object_unref(app_);
  }
}

Status GtkApp::init() {
  const char* id = spec_.identifier.empty() ? nullptr : spec_.identifier.c_str();
  if (id && !g_application_id_is_valid(id)) return make_error("invalid application identifier: " + spec_.identifier);
  // Documents also come by D-Bus (a launcher that starts the application through its
  // service), and the launcher's plain start by activation.
  app_ = gtk_application_new(id, GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN));
  g_object_set(app_, "register-session", TRUE, nullptr);
  router_ = std::make_unique<IpcRouter>(spec_.invoke_key, spec_.capabilities, spec_.commands, spec_.menu_events,
                                        AppInfo{spec_.product_name, spec_.version});
  menus_ = std::make_unique<MenuRenderer>(*this);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  g_signal_connect(app_, "query-end", G_CALLBACK(on_query_end), this);
  if (spec_.menu_builder) {
    auto menu = spec_.menu_builder(*this);
    if (!menu) return make_error(menu.error());
    menus_->set_app_menu(std::move(menu.value()));
  }
  return {};
}

void GtkApp::on_startup(GApplication* gapp, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  app->setup_icons();
  app->menus_->install_standard_actions();
  app->menus_->rerender();
  app->signals_ =
      std::make_unique<SignalWatch>([app] { (void)app->run_on_main([app] { app->ask_terminate(false); }); });
  // Started by D-Bus for a launcher's request (--gapplication-service): no command line
  // comes, and the request that follows needs the application in place.
  if (g_application_get_flags(gapp) & G_APPLICATION_IS_SERVICE) {
    app->started_ = true;
    app->start_primary();
  }
}

int GtkApp::on_command_line(GApplication*, GApplicationCommandLine* cmd, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->started_) {
    // The first instance's own command line: the shell read it already.
    app->started_ = true;
    app->start_primary();
    return 0;
  }
  app->second_launch(cmd);
  return 0;
}

void GtkApp::start_primary() {
  g_application_hold(G_APPLICATION(app_));
  loop_running_ = true;
  if (spec_.primary_start) spec_.primary_start();
  for (const auto& config : spec_.windows) {
    auto created = create_window(config);
    if (!created) {
      std::cerr << "error while running application: " << created.error() << std::endl;
      std::exit(101);
    }
  }
  if (spec_.setup) {
    if (auto st = spec_.setup(*this); !st) {
      std::cerr << "error while running application: " << st.error() << std::endl;
      std::exit(101);
    }
  }
  RunEvent ready;
  ready.kind = RunEventKind::Ready;
  deliver(ready);
  drain_main_queue();
}

void GtkApp::second_launch(GApplicationCommandLine* cmd) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmd, &argc);
  RunEvent event;
  event.kind = RunEventKind::OpenedUrls;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    GFile* file = g_application_command_line_create_file_for_arg(cmd, argv[i]);
    if (char* uri = g_file_get_uri(file)) {
      event.urls.emplace_back(uri);
      g_free(uri);
    }
    g_object_unref(file);
  }
  g_strfreev(argv);
  if (event.urls.empty()) {
    // Handled while the request is: the window it shows takes the launch's startup id.
    note_launch_startup_id();
    RunEvent reopen = reopen_event();
    deliver(reopen);
    settle_launch_startup_id();
    return;
  }
  deliver_later(std::move(event));
}

// Handled once the current request has returned: the launching process waits for its
// answer and need not wait while the documents are read.
void GtkApp::deliver_later(RunEvent event) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<std::pair<GtkApp*, RunEvent>*>(data);
        pending->first->deliver(pending->second);
        return G_SOURCE_REMOVE;
      },
      new std::pair<GtkApp*, RunEvent>(this, std::move(event)),
      [](gpointer data) { delete static_cast<std::pair<GtkApp*, RunEvent>*>(data); });
}

void GtkApp::deliver(RunEvent& event) {
  if (on_event_) (void)run_guarded("a run event", [&] { on_event_(*this, event); });
}

int GtkApp::run(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  auto args = own_arguments();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()), argv.data());
  loop_running_ = false;
  loop_ended_ = true;
  if (!started_) return status;  // a second launch: the first instance answered
  if (!exit_delivered_) {
    // The loop ended without us (the session quit the application).
    exit_delivered_ = true;
    RunEvent exit;
    exit.kind = RunEventKind::Exit;
    deliver(exit);
  }
  (void)spawn_restart();
  spec_.runtime->request_stop();
  // Tasks end before the objects they reach; one that will not (a disk that hangs) is
  // left to the process's end rather than waited for.
  if (!spec_.runtime->shut_down(kTaskPatience)) {
    std::cerr << "pexora: tasks still running at exit; ending without them" << std::endl;
    std::fflush(nullptr);
    std::_Exit(exit_code_);
  }
  return exit_code_;
}

void GtkApp::raise_exit_request(std::optional<int> code) {
  if (finished_) return;
  bool prevented = false;
  RunEvent event;
  event.kind = RunEventKind::ExitRequested;
  event.exit_code = code;
  event.prevent_exit = [&prevented] { prevented = true; };
  deliver(event);
  if (!prevented) finish(code.value_or(0), code.has_value());
}

void GtkApp::finish(int code, bool may_stay) {
  if (finished_.exchange(true)) return;
  // The new version starts before this one lets go of anything (it need not wait for the
  // teardown of windows and web processes); one that cannot start leaves this one running.
  if (auto failed = spawn_restart(); failed && may_stay && claim_bus_name()) {
    {
      std::lock_guard lock(restart_mu_);
      restart_passed_ = false;
    }
    finished_ = false;
    if (failed->first.failed) (void)run_guarded("a failed restart", [&] { failed->first.failed(failed->second); });
    return;
  }
  exit_code_ = code;
  clear_inhibit();
  // Transfers in flight give up now; the tasks are waited for once the loop has ended.
  spec_.runtime->request_stop();
  if (!exit_delivered_) {
    exit_delivered_ = true;
    RunEvent exit;
    exit.kind = RunEventKind::Exit;
    deliver(exit);
  }
  // Windows go before the loop ends so their web processes quit cleanly.
  auto all = windows_;
  for (auto& [label, win] : all) (void)win->destroy();
  g_application_release(G_APPLICATION(app_));
  g_application_quit(G_APPLICATION(app_));
}

Status GtkApp::request_exit(int code) {
  if (!loop_running_ || finished_) return make_error("the event loop is not running");
  // Checked again on the main thread: the loop may end before the request gets there.
  return run_on_main([this, code] { raise_exit_request(code); });
}

void GtkApp::exit_process(int code) {
  if (!on_main_thread("exit_process")) {
    // The main thread ends the process; this thread waits for it.
    (void)run_on_main([this, code] { exit_process(code); });
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (!exit_delivered_ && started_) {
    exit_delivered_ = true;
    RunEvent exit;
    exit.kind = RunEventKind::Exit;
    deliver(exit);
  }
  (void)spawn_restart();
  spec_.runtime->request_stop();
  std::fflush(nullptr);
  std::exit(code);
}

void GtkApp::set_restart(std::filesystem::path executable, std::vector<std::string> args,
                         std::function<void(std::string)> failed) {
  {
    std::lock_guard lock(restart_mu_);
    restart_ = Restart{std::move(executable), std::move(args), std::move(failed)};
    if (!restart_passed_) return;
  }
  // The process is past the point where it restarts (and gave up its name there).
  (void)spawn_restart();
}

std::optional<std::pair<GtkApp::Restart, std::string>> GtkApp::spawn_restart() {
  std::optional<Restart> restart;
  bool first = false;
  {
    std::lock_guard lock(restart_mu_);
    first = !std::exchange(restart_passed_, true);
    restart = std::exchange(restart_, std::nullopt);
  }
  if (first) release_bus_name();
  if (!restart) return std::nullopt;
  // A session of its own: the new process outlives this one.
  auto started = spawn_process(restart->executable, restart->args, {.new_session = true});
  if (started) return std::nullopt;
  std::cerr << "pexora: failed to restart " << restart->executable << ": " << started.error() << std::endl;
  return std::make_pair(std::move(*restart), started.error());
}

// Takes the bus name back after a restart that did not start: launches reach this process
// again. False when another process took it meanwhile.
bool GtkApp::claim_bus_name() {
  if (!is_main_thread() || !app_) return false;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  const char* id = g_application_get_application_id(G_APPLICATION(app_));
  if (!bus || !id) return true;  // never on the bus: nothing to take back
  constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1, kAlreadyOwner = 4;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", id, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    std::cerr << "pexora: failed to take back the bus name " << id << ": " << error->message << std::endl;
    g_error_free(error);
    return false;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) return true;
  std::cerr << "pexora: the bus name " << id << " has another owner now" << std::endl;
  return false;
}

// Until this process has ended, the bus would hand a new launch (the restart's among them) to
// it as a second launch: give the name up as the process starts to end, and wait until the
// bus has done so. GApplication releases it again at the loop's end, which the bus answers
// as a name not owned.
void GtkApp::release_bus_name() {
  if (!is_main_thread() || !app_) return;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  const char* id = g_application_get_application_id(G_APPLICATION(app_));
  if (!bus || !id) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", id),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    std::cerr << "pexora: failed to give up the bus name " << id << ": " << error->message << std::endl;
    g_error_free(error);
  }
}

bool GtkApp::on_main_thread(const char* what) const {
  if (is_main_thread()) return true;
  g_critical("pexora: %s called off the main thread", what);
  return false;
}

// Any thread: a source attached to the default context fires on the main thread, which
// runs that context.
TimerHandle GtkApp::run_after(Clock::Duration delay, std::function<void()> work) {
  struct Pending {
    std::function<void()> work;
    std::atomic<bool> settled{false};  // fired or cancelled
  };
  auto pending = std::make_shared<Pending>();
  pending->work = std::move(work);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(ms, 0)),
      [](gpointer data) -> gboolean {
        auto& p = **static_cast<std::shared_ptr<Pending>*>(data);
        if (!p.settled.exchange(true)) (void)run_guarded("a timer", std::exchange(p.work, nullptr));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Pending>(pending),
      [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  return TimerHandle([pending] { pending->settled = true; });
}

Status GtkApp::run_on_main(std::function<void()> work) {
  if (loop_ended_) return make_error("the event loop has ended");
  if (is_main_thread() && loop_running_) {
    // Earlier queued work first keeps the order.
    drain_main_queue();
    work();
    return {};
  }
  std::lock_guard lock(queue_mu_);
  queue_.push_back(std::move(work));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) {
          static_cast<GtkApp*>(self)->drain_main_queue();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return {};
}

void GtkApp::drain_main_queue() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queue_mu_);
      if (queue_.empty()) {
        drain_scheduled_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    const MainWorkMark mark("queued");
    // An exception must not unwind through GLib's frames.
    (void)run_guarded("main-thread work", work);
  }
}

WindowPtr GtkApp::window(std::string_view label) {
  if (!on_main_thread("window")) return nullptr;
  return find_window(label);
}

std::shared_ptr<GtkWin> GtkApp::find_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->native()) return nullptr;
  return it->second;
}

std::vector<WindowPtr> GtkApp::windows() {
  std::vector<WindowPtr> out;
  if (!on_main_thread("windows")) return out;
  for (auto& [label, win] : windows_)
    if (win->native()) out.push_back(win);
  return out;
}

std::shared_ptr<GtkWin> GtkApp::window_of_view(WebKitWebView* view) {
  for (auto& [label, win] : windows_)
    if (win->web_view() == view) return win;
  return nullptr;
}

std::shared_ptr<GtkWin> GtkApp::active_window() {
  if (app_) {
    if (GtkWindow* active = gtk_application_get_active_window(app_)) {
      for (auto& [label, win] : windows_)
        if (win->native() == active) return win;
    }
  }
  for (auto& [label, win] : windows_)
    if (win->native()) return win;
  return nullptr;
}

Result<WindowPtr> GtkApp::create_window(const WindowConfig& config) {
  if (!on_main_thread("create_window")) return make_error("windows are created on the main thread");
  if (!started_) return make_error("the event loop is not running");
  if (find_window(config.label)) return make_error("a window labelled " + config.label + " already exists");
  auto win = std::make_shared<GtkWin>(*this, config);
  windows_[config.label] = win;
  if (auto st = win->build(); !st) {
    windows_.erase(config.label);
    return make_error(st.error());
  }
  menus_->refresh_window_list();
  return WindowPtr(win);
}

void GtkApp::window_destroyed(GtkWin& win) {
  auto it = windows_.find(win.label());
  if (it != windows_.end() && it->second.get() == &win) {
    router_->page_gone(*this, win.label());
    windows_.erase(it);
  }
  if (finished_) return;
  menus_->refresh_window_list();
  bool any = false;
  for (auto& [label, w] : windows_)
    if (w->native()) any = true;
  // The last window gone: the framework's own exit request, which the shell may stop.
  if (!any && started_) {
    // After the destroy signal has finished.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          auto* app = static_cast<GtkApp*>(self);
          if (app->windows_.empty()) app->raise_exit_request(std::nullopt);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

// Only pages that listen to an event hear it: a page that was refused event:listen (one
// from elsewhere) never runs a delivery. The registry is read on the main thread, after
// every call that came before the event.
void GtkApp::emit(std::string_view event, Json payload) { send_event(std::nullopt, event, std::move(payload)); }

void GtkApp::emit_to(std::string_view label, std::string_view event, Json payload) {
  send_event(std::string(label), event, std::move(payload));
}

void GtkApp::send_event(std::optional<std::string> label, std::string_view event, Json payload) {
  auto delivery = std::make_shared<Delivery>();
  delivery->label = std::move(label);
  delivery->event = std::string(event);
  // Writing out a large payload takes longer than a frame: on the main thread it is
  // written, and freed, on a worker, and the deliveries after it wait for it.
  constexpr std::size_t kLargePayload = std::size_t{64} << 10;
  if (!is_main_thread() || !json_larger_than(payload, kLargePayload)) {
    delivery->scripts = deliver_scripts(event, payload);
    delivery->ready = true;
    (void)run_on_main([this, delivery] {
      deliveries_.push_back(delivery);
      deliver_ready();
    });
    return;
  }
  deliveries_.push_back(delivery);
  runtime().spawn([this, delivery, payload = std::move(payload)]() mutable {
    delivery->scripts = deliver_scripts(delivery->event, payload);
    payload = Json();
    (void)run_on_main([this, delivery] {
      delivery->ready = true;
      deliver_ready();
    });
  });
}

void GtkApp::deliver_answer(std::string label, std::vector<std::string> scripts) {
  if (!on_main_thread("deliver_answer") || scripts.empty()) return;
  auto delivery = std::make_shared<Delivery>();
  delivery->label = std::move(label);
  delivery->answer = true;
  delivery->scripts = std::move(scripts);
  delivery->ready = true;
  deliveries_.push_back(std::move(delivery));
  deliver_ready();
}

void GtkApp::deliver_ready() {
  // A large payload's next script is already due in a later turn.
  if (next_script_scheduled_) return;
  while (!deliveries_.empty() && deliveries_.front()->ready) {
    auto& d = deliveries_.front();
    if (d->sent == 0 && d->answer) {
      d->views.push_back(*d->label);
    } else if (d->sent == 0) {
      for (auto& view : router_->listening_webviews(d->event))
        if (!d->label || view == *d->label) d->views.push_back(std::move(view));
    }
    const std::string& script = d->scripts[d->sent++];
    for (const auto& view : d->views) {
      if (auto win = find_window(view))
        if (WebKitWebView* v = win->web_view())
          webkit_web_view_evaluate_javascript(v, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
    }
    if (d->sent < d->scripts.size()) {
      // WebKit takes each script in on this thread: the windows draw and calls are
      // answered between the pieces.
      next_script_scheduled_ = true;
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer self) {
            auto* app = static_cast<GtkApp*>(self);
            const MainWorkMark mark("event-piece");
            app->next_script_scheduled_ = false;
            app->deliver_ready();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      return;
    }
    auto done = std::move(deliveries_.front());
    deliveries_.pop_front();
    // Megabytes of scripts are freed off the main thread.
    if (done->scripts.size() > 1 || done->scripts.front().size() > (std::size_t{64} << 10))
      runtime().spawn([done = std::move(done)] { (void)done; });
  }
}

Status GtkApp::set_app_menu(std::shared_ptr<Menu> menu) {
  if (!on_main_thread("set_app_menu")) return make_error("menus are set on the main thread");
  menus_->set_app_menu(std::move(menu));
  return {};
}

Status GtkApp::set_window_menu(std::string_view label, std::shared_ptr<Menu> menu) {
  if (!on_main_thread("set_window_menu")) return make_error("menus are set on the main thread");
  auto win = find_window(label);
  if (!win) return make_error("no window labelled " + std::string(label));
  return menus_->set_window_menu(*win, std::move(menu));
}

Status GtkApp::popup_menu(std::string_view label, std::shared_ptr<Menu> menu, std::optional<PhysicalPosition> at) {
  if (!on_main_thread("popup_menu")) return make_error("menus are shown on the main thread");
  auto win = find_window(label);
  if (!win) return make_error("no window labelled " + std::string(label));
  return menus_->popup(*win, menu, at);
}

void GtkApp::menus_changed(MenuTouch touched) {
  if (on_main_thread("menus_changed")) menus_->changed(touched);
}

void GtkApp::allow_fs_path(const std::filesystem::path& path, bool recursive) {
  router_->allow_fs_path(path, recursive);
}

}  // namespace pexora::platform::gtk
