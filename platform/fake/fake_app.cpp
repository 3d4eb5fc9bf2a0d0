/*
 * An in-memory implementation of the platform's app, window and backend interfaces that records
 * what is asked of it and fails on demand through flags and name lists. Main-thread-only calls
 * abort the process when made from another thread. Work posted from other threads and started
 * timers wait in FakeApp until pump runs them on the main thread. Emitted events are logged, and
 * copied into deliveries only for web views the attached router reports as listening.
 */
#include "platform/fake/fake_app.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ipc_router.hpp"

namespace pexora::platform::fake {

FakeWindow::FakeWindow(FakeApp& app, WindowConfig config) : app_(app), config_(std::move(config)) {
  s.title = config_.title;
  s.theme = config_.theme;
  s.visible = config_.visible;
  s.size = {static_cast<std::uint32_t>(config_.width), static_cast<std::uint32_t>(config_.height)};
}

// Every window operation passes through here: it aborts off the main thread, records the name in
// calls even when it then fails, and fails first for a destroyed window, then for a name listed in
// failing. Queries are const yet recorded too, hence the cast.
Status FakeWindow::op(const char* name) const {
  app_.require_main(name);
  const_cast<FakeWindow*>(this)->calls.emplace_back(name);
  if (s.destroyed) return make_error(std::string(name) + ": window destroyed");
  if (std::find(failing.begin(), failing.end(), name) != failing.end())
    return make_error(std::string(name) + " failed");
  return {};
}

#define FAKE_OP(name, body)                  \
  Status FakeWindow::name() {                \
    if (auto st = op(#name); !st) return st; \
    body;                                    \
    return {};                               \
  }

FAKE_OP(show, s.visible = true)
FAKE_OP(hide, s.visible = false)
FAKE_OP(minimize, s.minimized = true)
FAKE_OP(unminimize, s.minimized = false)
FAKE_OP(maximize, s.maximized = true)
FAKE_OP(unmaximize, s.maximized = false)
FAKE_OP(set_focus, s.focused = true)
FAKE_OP(start_dragging, (void)0)
#undef FAKE_OP

Status FakeWindow::set_fullscreen(bool on) {
  if (auto st = op("set_fullscreen"); !st) return st;
  s.fullscreen = on;
  return {};
}

// A query: the same checks and recording as an operation, with the failure's text carried into the
// result type.
#define FAKE_QUERY(type, name, expr)                             \
  Result<type> FakeWindow::name() const {                        \
    if (auto st = op(#name); !st) return make_error(st.error()); \
    return expr;                                                 \
  }

// Inner and outer position read the same field, as do inner and outer size, so each pair always
// agrees.
FAKE_QUERY(bool, is_minimized, s.minimized)
FAKE_QUERY(bool, is_maximized, s.maximized)
FAKE_QUERY(bool, is_fullscreen, s.fullscreen)
FAKE_QUERY(bool, is_visible, s.visible)
FAKE_QUERY(bool, is_focused, s.focused)
FAKE_QUERY(double, scale_factor, s.scale)
FAKE_QUERY(PhysicalPosition, outer_position, s.position)
FAKE_QUERY(PhysicalPosition, inner_position, s.position)
FAKE_QUERY(PhysicalSize, inner_size, s.size)
FAKE_QUERY(PhysicalSize, outer_size, s.size)
FAKE_QUERY(std::string, title, s.title)
FAKE_QUERY(std::optional<Theme>, theme, s.theme)
#undef FAKE_QUERY

Status FakeWindow::set_inner_size(PhysicalSize size) {
  if (auto st = op("set_inner_size"); !st) return st;
  s.size = size;
  return {};
}

// Skips op, so it is neither checked nor recorded. Converts the configured minimum from points to
// pixels at the current scale, rounding to nearest, with a missing side as 0: min_width 100 at
// scale 2 with no min_height gives {200, 0}.
std::optional<PhysicalSize> FakeWindow::min_inner_size() const {
  if (!config_.min_width && !config_.min_height) return std::nullopt;
  auto side = [this](std::optional<double> points) {
    return static_cast<std::uint32_t>(std::lround(points.value_or(0) * s.scale));
  };
  return PhysicalSize{side(config_.min_width), side(config_.min_height)};
}

Status FakeWindow::set_outer_position(PhysicalPosition position) {
  if (auto st = op("set_outer_position"); !st) return st;
  s.position = position;
  return {};
}

Status FakeWindow::load_page(const std::string& url) {
  if (auto st = op("load_page"); !st) return st;
  pages.push_back(url);
  listening.clear();
  return {};
}

// An attached router's listener table decides; without one the window's own listening list does.
bool FakeWindow::page_hears(std::string_view event) const {
  app_.require_main("page_hears");
  if (app_.router) {
    const auto views = app_.router->listening_webviews(event);
    return std::find(views.begin(), views.end(), config_.label) != views.end();
  }
  return std::find(listening.begin(), listening.end(), event) != listening.end();
}

Status FakeWindow::close() {
  if (auto st = op("close"); !st) return st;
  ++s.close_requests;
  // The window is destroyed unless the handler called prevent_close.
  if (!raise(WindowEventKind::CloseRequested)) return destroy();
  return {};
}

// Destroyed is set before the event is raised, so the handler sees a dead window and a second
// destroy fails in op; the map entry is removed last, under the app's lock.
Status FakeWindow::destroy() {
  if (auto st = op("destroy"); !st) return st;
  s.destroyed = true;
  s.visible = false;
  raise(WindowEventKind::Destroyed);
  std::lock_guard lock(app_.mu_);
  app_.windows_.erase(config_.label);
  return {};
}

Status FakeWindow::set_title(const std::string& title) {
  if (auto st = op("set_title"); !st) return st;
  s.title = title;
  return {};
}

Status FakeWindow::set_theme(std::optional<Theme> theme) {
  if (auto st = op("set_theme"); !st) return st;
  s.theme = theme;
  return {};
}

Status FakeWindow::set_document_edited(bool edited) {
  if (auto st = op("set_document_edited"); !st) return st;
  s.document_edited = edited;
  return {};
}

Status FakeWindow::print() {
  if (auto st = op("print"); !st) return st;
  ++s.print_count;
  return {};
}

Status FakeWindow::set_background_color(std::optional<std::uint32_t>) { return op("set_background_color"); }

Status FakeWindow::apply_sidebar_material() {
  if (auto st = op("apply_sidebar_material"); !st) return st;
  s.material = true;
  return {};
}

void FakeWindow::set_event_handler(std::function<void(WindowEvent&)> handler) { handler_ = std::move(handler); }

// prevent_close is set only for CloseRequested and refers to a local, so it is usable only while
// the handler runs. Focus changes before the handler sees the event.
bool FakeWindow::raise(WindowEventKind kind) {
  bool prevented = false;
  WindowEvent ev{kind, nullptr};
  if (kind == WindowEventKind::CloseRequested) ev.prevent_close = [&prevented] { prevented = true; };
  if (kind == WindowEventKind::Focused) s.focused = true;
  if (kind == WindowEventKind::Unfocused) s.focused = false;
  if (handler_) handler_(ev);
  return prevented;
}

// The constructing thread becomes the main thread. A null state, runtime or clock is replaced by
// one the app owns: a fresh registry, a two-thread pool, the system clock.
FakeApp::FakeApp(std::shared_ptr<StateRegistry> state, Runtime* runtime, Clock* clock)
    : main_thread_(std::this_thread::get_id()), state_(state ? std::move(state) : std::make_shared<StateRegistry>()) {
  if (runtime) {
    runtime_ = runtime;
  } else {
    own_runtime_ = std::make_unique<ThreadPoolRuntime>(2);
    runtime_ = own_runtime_.get();
  }
  if (clock) {
    clock_ = clock;
  } else {
    own_clock_ = std::make_unique<SystemClock>();
    clock_ = own_clock_.get();
  }
}

FakeApp::~FakeApp() = default;

void FakeApp::require_main(const char* what) const {
  if (is_main_thread()) return;
  std::fprintf(stderr, "fake platform: %s called off the main thread\n", what);
  std::fflush(stderr);
  std::abort();
}

// Any thread. Each timer keeps its due time on the app's clock and a sequence number for ties.
// Cancelling only sets the shared flag: the timer stays queued and is dropped unrun when due.
TimerHandle FakeApp::run_after(Clock::Duration delay, std::function<void()> work) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mu_);
    timers_.push_back({clock_->now() + delay, timer_order_++, std::move(work), cancelled});
    timers_started_.push_back(delay);
  }
  main_cv_.notify_all();
  return TimerHandle([cancelled] { *cancelled = true; });
}

std::vector<Clock::Duration> FakeApp::timers_started() const {
  std::lock_guard lock(mu_);
  return timers_started_;
}

// Runs the earliest due timer; false when none is due.
bool FakeApp::run_due_timer() {
  // Now is read once; among timers due by then the smallest (due, order) wins, so timers due
  // together run in start order.
  const auto now = clock_->now();
  Timer timer;
  {
    std::lock_guard lock(mu_);
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->due > now) continue;
      if (due == timers_.end() || std::tie(it->due, it->order) < std::tie(due->due, due->order)) due = it;
    }
    if (due == timers_.end()) return false;
    timer = std::move(*due);
    timers_.erase(due);
  }
  // exchange marks the timer spent; a cancelled one skips its work yet still counts as run.
  if (!timer.cancelled->exchange(true)) timer.work();
  return true;
}

TerminateReply FakeApp::request_termination() {
  require_main("request_termination");
  return termination_handler_ ? termination_handler_() : TerminateReply::Now;
}

void FakeApp::set_termination_handler(TerminationHandler handler) {
  require_main("set_termination_handler");
  termination_handler_ = std::move(handler);
}

void FakeApp::add_launcher_action(const std::string& name, bool, LauncherAction action) {
  require_main("add_launcher_action");
  launcher_actions_[name] = std::move(action);
}

bool FakeApp::activate_launcher_action(const std::string& name, std::optional<std::int64_t> index) {
  require_main("activate_launcher_action");
  auto it = launcher_actions_.find(name);
  if (it == launcher_actions_.end()) return false;
  it->second(index);
  return true;
}

// Completes at once on the caller's thread, with an error made from open_uri_failure when that is
// set.
void FakeApp::open_uri(const std::string& uri, std::function<void(Status)> done) {
  require_main("open_uri");
  opened_uris.push_back(uri);
  done(open_uri_failure ? Status(make_error(*open_uri_failure)) : Status());
}

// On the main thread the work runs at once, inside this call; from any other thread it is queued
// for pump. With fail_run_on_main set every call fails and the work is dropped.
Status FakeApp::run_on_main(std::function<void()> work) {
  if (fail_run_on_main) return make_error("event loop is gone");
  if (is_main_thread()) {
    work();
    return {};
  }
  {
    std::lock_guard lock(mu_);
    main_queue_.push_back(std::move(work));
  }
  main_cv_.notify_all();
  return {};
}

// Posted work comes first, one item a turn, and a due timer runs only when none is queued; the
// lock is released before running, so work may post more, which this same call runs.
int FakeApp::pump() {
  require_main("pump");
  int n = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mu_);
      if (!main_queue_.empty()) {
        work = std::move(main_queue_.front());
        main_queue_.pop_front();
      }
    }
    if (work) {
      work();
    } else if (!run_due_timer()) {
      return n;
    }
    ++n;
  }
}

int FakeApp::pump_wait(std::chrono::milliseconds timeout) {
  {
    // Wakes only for posted work, not for timers coming due, then pumps whatever is there; with
    // work already queued it does not wait.
    std::unique_lock lock(mu_);
    main_cv_.wait_for(lock, timeout, [this] { return !main_queue_.empty(); });
  }
  return pump();
}

WindowPtr FakeApp::window(std::string_view label) {
  require_main("window");
  return fake_window(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<WindowPtr> FakeApp::windows() {
  require_main("windows");
  std::lock_guard lock(mu_);
  std::vector<WindowPtr> out;
  for (auto& [_, w] : windows_) out.push_back(w);
  return out;
}

// Overwrites a window of the same label; create_window checks for one first, run's configured
// windows do not.
std::shared_ptr<FakeWindow> FakeApp::add_window(WindowConfig config) {
  auto w = std::make_shared<FakeWindow>(*this, std::move(config));
  std::lock_guard lock(mu_);
  windows_[w->label()] = w;
  return w;
}

Result<WindowPtr> FakeApp::create_window(const WindowConfig& config) {
  require_main("create_window");
  if (fail_create_window) return make_error("cannot create window");
  if (fake_window(config.label)) return make_error("a window with label `" + config.label + "` already exists");
  WindowPtr w = add_window(config);
  return w;
}

// Every emit is logged once in events with an empty target, and copied into deliveries once per
// listening web view; listeners are looked up before the app's lock is taken.
void FakeApp::emit(std::string_view event, Json payload) {
  auto listening = router ? router->listening_webviews(event) : std::vector<std::string>{};
  std::lock_guard lock(mu_);
  events_.push_back({"", std::string(event), payload});
  for (auto& view : listening) deliveries_.push_back({std::move(view), std::string(event), payload});
}

void FakeApp::emit_when_heard(std::string_view event, const Json& payload) {
  // Unheard under a router: logged but not delivered, and held by the router; with no router it is
  // an ordinary emit.
  if (router && router->listening_webviews(event).empty()) {
    std::lock_guard lock(mu_);
    events_.push_back({"", std::string(event), payload});
    router->hold_unheard(event, payload);
    return;
  }
  emit(event, payload);
}

void FakeApp::emit_to(std::string_view label, std::string_view event, Json payload) {
  auto listening = router ? router->listening_webviews(event) : std::vector<std::string>{};
  std::lock_guard lock(mu_);
  // Logged with its target whether or not that web view listens; delivered only if it does.
  events_.push_back({std::string(label), std::string(event), payload});
  if (std::find(listening.begin(), listening.end(), label) != listening.end())
    deliveries_.push_back({std::string(label), std::string(event), payload});
}

std::vector<EmittedEvent> FakeApp::deliveries() const {
  std::lock_guard lock(mu_);
  return deliveries_;
}

std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<EmittedEvent> FakeApp::events_named(std::string_view event) const {
  std::lock_guard lock(mu_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.event == event) out.push_back(e);
  return out;
}

void FakeApp::clear_events() {
  std::lock_guard lock(mu_);
  events_.clear();
  deliveries_.clear();
}

Status FakeApp::request_exit(int code) {
  // Any thread. Fails once end_loop has run or while fail_request_exit is set; otherwise the code
  // is only recorded.
  std::lock_guard lock(mu_);
  if (fail_request_exit || loop_ended_) return make_error("event loop is gone");
  exit_requests.push_back(code);
  return {};
}

// A pending restart is started and the code recorded, then FakeExit is thrown so the caller
// unwinds where a process would end.
void FakeApp::exit_process(int code) {
  require_main("exit_process");
  start_restart();
  exited_with = code;
  throw FakeExit{code};
}

// Setting again replaces a pending restart; once the loop has ended or exit began it starts at
// once. start_restart is called after the lock is released because it takes the same lock.
void FakeApp::set_restart(std::filesystem::path executable, std::vector<std::string> args,
                          std::function<void(std::string)> failed) {
  bool passed = false;
  {
    std::lock_guard lock(mu_);
    restart = std::make_pair(std::move(executable), std::move(args));
    restart_failed = std::move(failed);
    passed = restart_passed_;
  }
  if (passed) start_restart();
}

void FakeApp::end_loop() {
  {
    std::lock_guard lock(mu_);
    loop_ended_ = true;
  }
  start_restart();
}

// restart_passed_ lets later set_restart calls start at once; exchange empties restart, so one
// restart is recorded at most once.
void FakeApp::start_restart() {
  std::lock_guard lock(mu_);
  restart_passed_ = true;
  if (restart) restarts_started.push_back(*std::exchange(restart, std::nullopt));
}

bool FakeApp::window_positions_known() {
  require_main("window_positions_known");
  return positions_known;
}

std::optional<std::string> FakeApp::titlebar_double_click_action() {
  require_main("titlebar_double_click_action");
  return titlebar_action;
}

void FakeApp::show_message_dialog(MessageDialog dialog, MessageAnswer answer) {
  require_main("show_message_dialog");
  message_dialogs.push_back({std::move(dialog), std::move(answer)});
}

void FakeApp::show_save_panel(SavePanel panel, SaveAnswer answer) {
  require_main("show_save_panel");
  save_panels.push_back({std::move(panel), std::move(answer)});
}

void FakeApp::show_open_panel(OpenPanel panel, OpenAnswer answer) {
  require_main("show_open_panel");
  open_panels.push_back({std::move(panel), std::move(answer)});
}

Status FakeApp::set_app_menu(std::shared_ptr<Menu> menu) {
  require_main("set_app_menu");
  app_menu = std::move(menu);
  return {};
}

Status FakeApp::set_window_menu(std::string_view label, std::shared_ptr<Menu> menu) {
  require_main("set_window_menu");
  if (!fake_window(label)) return make_error("window not found");
  window_menus[std::string(label)] = std::move(menu);
  return {};
}

Status FakeApp::popup_menu(std::string_view label, std::shared_ptr<Menu>, std::optional<PhysicalPosition>) {
  require_main("popup_menu");
  if (!fake_window(label)) return make_error("window not found");
  return {};
}

std::optional<Monitor> FakeApp::primary_monitor() {
  require_main("primary_monitor");
  if (monitor_list.empty()) return std::nullopt;
  return monitor_list.front();
}

void FakeApp::menus_changed(MenuTouch) {
  require_main("menus_changed");
  ++menu_renders;
}

std::vector<Monitor> FakeApp::monitors() {
  require_main("monitors");
  return monitor_list;
}

Result<PhysicalPosition> FakeApp::cursor_position() {
  require_main("cursor_position");
  return PhysicalPosition{0, 0};
}

void FakeApp::reply_to_terminate(bool terminate) {
  // Recorded on the main thread, where the backend answers it too.
  (void)run_on_main([this, terminate] { terminate_replies.push_back(terminate); });
}

void FakeApp::allow_fs_path(const std::filesystem::path& path, bool recursive) {
  std::lock_guard lock(mu_);
  fs_scope.emplace_back(path, recursive);
}

namespace {

class FakeBuiltApp final : public BuiltApp {
 public:
  // app_ is declared after spec_, so spec_ is already moved in when app_ reads its state and
  // runtime.
  FakeBuiltApp(FakeBackend& backend, ApplicationSpec spec)
      : backend_(backend), spec_(std::move(spec)), app_(spec_.state, spec_.runtime.get()) {}
  App& app() override { return app_; }
  FakeApp& fake() { return app_; }

  // Order: primary_start, configured windows, setup, then the backend's script, whose result is
  // returned, or Ready then Exit. Each step is logged; with fail_window_creation set the first
  // configured window ends the run with 1 before any is made, and a failing setup ends with 1.
  int run(RunEventHandler on_event) override {
    if (spec_.primary_start) spec_.primary_start();
    for (const auto& config : spec_.windows) {
      if (backend_.fail_window_creation) {
        backend_.log.push_back("fatal:window");
        return 1;
      }
      app_.add_window(config);
      backend_.log.push_back("window:" + config.label);
    }
    if (spec_.setup) {
      backend_.log.push_back("setup");
      if (auto st = spec_.setup(app_); !st) {
        backend_.log.push_back("fatal:setup:" + st.error());
        return 1;
      }
    }
    if (backend_.script) return backend_.script(app_, on_event);
    RunEvent ready{RunEventKind::Ready};
    on_event(app_, ready);
    RunEvent exit{RunEventKind::Exit};
    on_event(app_, exit);
    return 0;
  }

 private:
  FakeBackend& backend_;
  ApplicationSpec spec_;
  FakeApp app_;
};

}  // namespace

// spec is copied into last_spec before being moved into the built app, and the menu is built from
// the copy; last_app points into the returned object and lives only as long as it. A failing menu
// builder fails the whole build.
Result<std::unique_ptr<BuiltApp>> FakeBackend::build(ApplicationSpec spec) {
  log.push_back("build");
  if (fail_build) return make_error("event loop unavailable");
  last_spec = spec;
  auto built = std::make_unique<FakeBuiltApp>(*this, std::move(spec));
  last_app = &built->fake();
  if (last_spec.menu_builder) {
    log.push_back("menu");
    auto menu = last_spec.menu_builder(built->app());
    if (!menu) return make_error(menu.error());
    (void)built->app().set_app_menu(menu.value());
  }
  return std::unique_ptr<BuiltApp>(std::move(built));
}

}  // namespace pexora::platform::fake
