#include "shell/startup.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/ipc_router.hpp"
#include "shell/app_menu.hpp"
#include "shell/commands.hpp"
#include "shell/fatal.hpp"
#include "shell/manifest/context.hpp"
#include "shell/manifest/serve_embedded.hpp"
#include "shell/open_files.hpp"
#include "shell/shell.hpp"

namespace pexora::shell {

using platform::App;
using platform::RunEvent;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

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
  // The builder: this run's invoke key, the run time.
  platform::ApplicationSpec spec;
  spec.invoke_key = make_invoke_key();
  spec.state = std::make_shared<platform::StateRegistry>();
  spec.runtime = std::make_shared<platform::ThreadPoolRuntime>();

  // The shared state belongs to the shell, made once the application exists.
  std::unique_ptr<Shell> shell;

  // Facilities.
  spec.facilities = {"dialog", "fs", "updater"};
  spec.init_scripts.emplace_back(platform::dialog_page_script());

  // Handlers.
  spec.commands = dispatch_command;
  spec.logout_hold_reason = "正在保存你的工作";
  spec.menu_events = [&shell](App&, const std::string& id) { shell->quit_delegate().on_menu_event(id); };
  // Documents named on the command line wait for the page. Only the process that
  // keeps running reads them: a second launch hands its arguments over unread.
  spec.primary_start = [&shell, &args] {
    for (auto& file : read_command_line_documents(args)) queue_open_file(shell->documents_to_open(), std::move(file));
  };
  spec.setup = [&shell](App&) { return shell->setup(); };
  spec.menu_builder = build_app_menu;

  // The context, on its own thread.
  // Read-only for the whole run; lent to the registry for the menu and the updater.
  const std::unique_ptr<manifest::ApplicationContext> owned_context =
      build_context_on_thread(manifest::embedded_frontend());
  const manifest::ApplicationContext& context = *owned_context;
  (void)spec.state->lend(*owned_context);
  spec.identifier = context.config.identifier;
  spec.product_name = context.config.product_name;
  spec.version = context.product.version;
  spec.default_window_icon = context.config.default_window_icon;
  spec.windows = context.config.windows;
  spec.serve_page = [&context](const platform::SchemeRequest& request) {
    return manifest::serve_embedded_file(context, request);
  };
  spec.capabilities = [&context](std::string_view op, std::string_view window, std::string_view webview,
                                 const platform::Origin& origin) {
    return manifest::check_capability(context.capabilities, op, window, webview, origin);
  };

  // The application; the menu builder runs here.
  auto built = backend.build(std::move(spec));
  if (!built) fatal("error while building application: " + built.error());

  std::unique_ptr<platform::BuiltApp> app = std::move(built.value());
  shell = std::make_unique<Shell>(app->app(), std::vector<PendingOpenFile>{});

  // The event loop owns the main thread from here on.
  const int status = app->run([&shell](App&, RunEvent& event) { shell->on_run_event(event); });
  // The application and its run time end before the state they reach.
  app.reset();
  return status;
}

}  // namespace pexora::shell
