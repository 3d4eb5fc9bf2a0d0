#include "shell/shell.hpp"

#include <typeinfo>

#include "shell/fatal.hpp"
#include "shell/updater/install_command.hpp"
#include "shell/updater/state.hpp"
#include "shell/updater/status_commands.hpp"

namespace pexora::shell {

using platform::RunEventKind;

namespace {

template <class T>
void lend_at_start(platform::StateRegistry& registry, T& object) {
  if (!registry.lend(object)) fatal(std::string("state for type ") + typeid(T).name() + " is already managed");
}

}  // namespace

Shell::Shell(platform::App& app, std::vector<PendingOpenFile> documents) : app_(app), close_(app), quit_(app, close_) {
  for (auto& file : documents) queue_open_file(documents_, std::move(file));
  lend_at_start(app_.state(), close_);
  lend_at_start(app_.state(), recent_);
  lend_at_start(app_.state(), documents_);
  lend_at_start(app_.state(), writer_);
  // The launcher's menu answers once the quit delegate is in place, as it comes with it.
  add_dock_launcher_actions(app_, [this] { return quit_.installed(); });
}

Shell::~Shell() = default;

Status Shell::setup() {
  // 1-3. The updater's state from the version and the update settings; a second
  // registration is ignored.
  updater_ = updater::make_configured_updater(app_);
  (void)app_.state().lend(*updater_);
  platform::App& app = app_;
  close_.set_update_install({[&app](std::uint64_t epoch) { updater::install_downloaded_update(app, epoch); },
                             [&app] { updater::cancel_install_at_prompt(app); }});

  // 4. The window-state tracker; without a configuration folder it has no path.
  std::optional<std::filesystem::path> path;
  if (auto dir = app_.config_dir()) path = *dir / "window-state.json";
  window_state_ = std::make_unique<WindowStateTracker>(path, writer_);
  (void)app_.state().lend(*window_state_);

  // 5. The quit delegate; its failure ends start-up.
  if (auto st = quit_.install(); !st) return st;

  // 6-9. The main window: geometry, material, event handler.
  auto main = app_.window("main");
  if (!main) return {};
  restore_window_state(app_, *main, *window_state_);
  (void)main->apply_sidebar_material();
  main->set_event_handler([&app](platform::WindowEvent& event) { on_main_window_event(app, event); });
  return {};
}

void Shell::on_run_event(platform::RunEvent& event) {
  auto save_tracked_state = [this] {
    // Without a finished set-up there is nothing to save.
    if (window_state_) save_window_state(*window_state_);
  };
  switch (event.kind) {
    case RunEventKind::Exit:
      save_tracked_state();
      break;
    case RunEventKind::ExitRequested:
      save_tracked_state();
      if (event.exit_code) break;
      if (app_.window("main")) {
        if (!close_.request_close(CloseKind::QuitApp).proceed && event.prevent_exit) event.prevent_exit();
      }
      break;
    case RunEventKind::OpenedUrls:
      handle_opened_urls(app_, event.urls);
      break;
    case RunEventKind::Reopen: {
      // Hide minimises every window; activation brings them all back, the main one last
      // so that it keeps the focus.
      for (auto& window : app_.windows()) {
        auto minimized = window->is_minimized();
        if (window->label() != "main" && minimized && *minimized) (void)window->unminimize();
      }
      // Another visible window (the settings window) does not stand in for a hidden or
      // minimised main one.
      bool off_screen = !event.has_visible_windows;
      if (auto main = app_.window("main")) {
        auto visible = main->is_visible();
        auto minimized = main->is_minimized();
        off_screen = !(visible && *visible) || (minimized && *minimized);
      }
      if (off_screen) close_.show_main_window();
      break;
    }
    default:
      break;
  }
}

}  // namespace pexora::shell
