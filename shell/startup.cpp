#include "shell/startup.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "platform/ipc_router.hpp"
#include "shell/app_menu.hpp"
#include "shell/close_handshake.hpp"
#include "shell/commands.hpp"
#include "shell/manifest/context.hpp"
#include "shell/open_files.hpp"
#include "shell/quit_delegate.hpp"
#include "shell/recent_docs.hpp"
#include "shell/settings_window.hpp"
#include "shell/updater/updater.hpp"
#include "shell/window_state.hpp"

namespace pexora::shell {

using platform::App;
using platform::RunEvent;
using platform::RunEventKind;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << "pexora: " << message << std::endl;
  std::exit(101);
}

// A key only this run's pages know; every call must carry it.
std::string make_invoke_key() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(std::string("failed to get random bytes for the invoke key: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 15]);
  }
  return key;
}

template <class T>
void register_at_start(platform::StateRegistry& registry, std::shared_ptr<T> object) {
  if (!registry.add(std::move(object)))
    fatal(std::string("state for type ") + typeid(T).name() + " is already managed");
}

// The result slot shared by run and the context thread.
struct ContextSlot {
  const manifest::EmbeddedFrontend* frontend = nullptr;
  std::unique_ptr<manifest::ApplicationContext> context;
  bool failed = false;
};

void* context_thread_main(void* arg) {
  auto slot = static_cast<std::shared_ptr<ContextSlot>*>(arg);
  std::shared_ptr<ContextSlot> hold = *slot;
  delete slot;
  try {
    hold->context = manifest::build_context_shim(*hold->frontend);
  } catch (...) {
    hold->failed = true;
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack while the caller waits.
std::unique_ptr<manifest::ApplicationContext> build_context_on_thread(const manifest::EmbeddedFrontend& frontend) {
  auto slot = std::make_shared<ContextSlot>();
  slot->frontend = &frontend;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  auto* arg = new std::shared_ptr<ContextSlot>(slot);
  int rc = pthread_create(&thread, &attr, context_thread_main, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (slot->failed || !slot->context) {
    std::cerr << "pexora: failed to create the generated application context" << std::endl;
    std::exit(101);
  }
  return std::move(slot->context);
}

}  // namespace

int run(const std::vector<std::string>& args, platform::Backend& backend) {
  // 1-3. Documents named on the command line wait for the page. Only the process that
  // keeps running reads them: a second launch hands its arguments over unread.
  auto pending = std::make_shared<PendingOpenFiles>();

  // 4. The builder: this run's invoke key, the run time.
  platform::ApplicationSpec spec;
  spec.invoke_key = make_invoke_key();
  spec.state = std::make_shared<platform::StateRegistry>();
  spec.runtime = std::make_shared<platform::ThreadPoolRuntime>();

  // 5. Shared state objects 1 to 4.
  register_at_start(*spec.state, std::make_shared<CloseHandshake>());
  register_at_start(*spec.state, std::make_shared<SettingsWindowLock>(
                                     SettingsWindowLock{std::make_shared<platform::AsyncMutex>(*spec.runtime)}));
  register_at_start(*spec.state, std::make_shared<RecentDocumentsStore>());
  register_at_start(*spec.state, pending);

  // 6. Facilities.
  spec.facilities = {"dialog", "fs", "updater"};
  spec.init_scripts.emplace_back(platform::dialog_page_script());

  // 7. Handlers.
  spec.commands = dispatch_command;
  spec.menu_events = on_menu_event;
  spec.primary_start = [pending, args] {
    for (auto& file : read_command_line_documents(args)) queue_open_file(*pending, std::move(file));
  };
  spec.setup = shell_setup;
  spec.menu_builder = build_app_menu;

  // 8. The context, on its own thread.
  manifest::set_app_context(build_context_on_thread(manifest::embedded_frontend()));
  const manifest::ApplicationContext& context = manifest::app_context();
  spec.identifier = context.config.identifier;
  spec.product_name = context.config.product_name;
  spec.version = context.product.version;
  spec.windows = context.config.windows;
  spec.serve_page = [&context](const platform::SchemeRequest& request) {
    return manifest::serve_embedded_file(context, request);
  };
  spec.capabilities = [&context](std::string_view op, std::string_view window, std::string_view webview,
                                 const platform::Origin& origin) {
    return manifest::check_capability(context.capabilities, op, window, webview, origin);
  };

  // 9. The application; the menu builder runs here.
  auto built = backend.build(std::move(spec));
  if (!built) fatal("error while building application: " + built.error());

  // 10. The event loop owns the main thread from here on.
  return built.value()->run(on_run_event);
}

Status shell_setup(App& app) {
  // 1-3. The updater's state from the version and the update settings.
  updater::register_desktop_updater(app);

  // 4. The window-state tracker; without a configuration folder it has no path.
  std::optional<std::filesystem::path> path;
  if (auto dir = app.config_dir()) path = *dir / "window-state.json";
  auto tracker = std::make_shared<WindowStateTracker>(path);
  if (!app.state().add(tracker)) tracker = app.state().get<WindowStateTracker>();

  // 5. The quit delegate; its failures end start-up.
  if (auto st = install_quit_delegate(app); !st) return st;

  // 6-9. The main window: geometry, material, event handler.
  auto main = app.window("main");
  if (!main) return {};
  restore_window_state(app, *main, *tracker);
  (void)main->apply_sidebar_material();
  main->set_event_handler([&app](platform::WindowEvent& event) { on_main_window_event(app, event); });
  return {};
}

namespace {

void save_tracked_state(App& app) {
  if (auto tracker = app.state().get<WindowStateTracker>()) save_window_state(*tracker);
}

}  // namespace

void on_run_event(App& app, RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::Exit:
      save_tracked_state(app);
      break;
    case RunEventKind::ExitRequested:
      save_tracked_state(app);
      if (event.exit_code) break;
      if (app.window("main")) {
        if (!request_close(app, CloseKind::QuitApp).proceed && event.prevent_exit) event.prevent_exit();
      }
      break;
    case RunEventKind::OpenedUrls:
      handle_opened_urls(app, event.urls);
      break;
    case RunEventKind::Reopen: {
      // Another visible window (the settings window) does not stand in for a hidden main one.
      auto main = app.window("main");
      const bool hidden = main ? !(main->is_visible().ok() && main->is_visible().value()) : !event.has_visible_windows;
      if (hidden) show_main_window(app);
      break;
    }
    default:
      break;
  }
}

}  // namespace pexora::shell
