#include "shell/window_chrome.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/utf8.hpp"
#include "shell/unicode_text.hpp"
#include "shell/url/url.hpp"
#include "shell/window_appearance.hpp"

extern char** environ;

namespace pexora::shell {

using platform::App;
using platform::Window;

namespace {

constexpr std::size_t kMaxUrlBytes = 4096;

std::mutex opener_mu;  // guards opener_path
std::filesystem::path opener_path = "/usr/bin/xdg-open";

const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "powerpc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

Status start_detached(const std::filesystem::path& program, const std::string& argument) {
  std::string path = program.string();
  char* argv[] = {path.data(), const_cast<char*>(argument.c_str()), nullptr};
  // The opener starts with no blocked signals and default actions, whatever ours are.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // No shell: the URL is one argument and nothing in it is interpreted.
  int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error("open_external_url: " + std::string(std::strerror(rc)));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

// Runs `work` on the main thread: at once when called there, as the commands are;
// otherwise queued, holding the window so that it outlives the wait.
Status on_main(App& app, Window& window, std::function<void(Window&)> work) {
  if (app.is_main_thread()) return app.run_on_main([&window, &work] { work(window); });
  platform::WindowPtr held = app.window(window.label());
  if (!held || held.get() != &window) return make_error("window is gone");
  return app.run_on_main([held, work = std::move(work)] { work(*held); });
}

}  // namespace

void set_document_edited(App& app, Window& window, bool edited) {
  (void)on_main(app, window, [edited](Window& w) { (void)w.set_document_edited(edited); });
}

Status print_window(App& app, Window& window) {
  auto printed = std::make_shared<Status>();
  auto handed = on_main(app, window, [printed](Window& w) { *printed = w.print(); });
  if (!handed) return make_error("print: " + handed.error());
  if (!*printed) return make_error("print: " + printed->error());
  return {};
}

void handle_titlebar_double_click(App& app, Window& window) {
  auto action = titlebar_double_click_action(app.titlebar_double_click_action());
  (void)on_main(app, window, [action](Window& window) {
    switch (action) {
      case TitlebarDoubleClickAction::Minimize:
        (void)window.minimize();
        break;
      case TitlebarDoubleClickAction::None:
        break;
      case TitlebarDoubleClickAction::ToggleMaximize: {
        auto maximized = window.is_maximized();
        if (maximized && *maximized)
          (void)window.unmaximize();
        else
          (void)window.maximize();
        break;
      }
    }
  });
}

int haptic_pattern(std::string_view kind) {
  if (kind == "alignment") return 1;
  if (kind == "level") return 2;
  return 0;
}

void trigger_haptic(App& app, const std::string& kind) {
  int pattern = haptic_pattern(kind);
  (void)app.run_on_main([&app, pattern] {
    if (app.has_haptic_performer()) app.perform_haptic(pattern);
  });
}

void sync_window_chrome_theme(App&, Window&, bool) {
  // The window theme is set through the window operations; nothing to follow here.
}

std::string platform_info() {
  Json info = Json::object();
  info["arch"] = build_arch();
  info["offlineCapable"] = true;
  info["os"] = "linux";
  info["product"] = "岚芽脑图 Quirnbay";
  info["shell"] = "pexora-webview 1";
  info["signing"] = "signed";
  return info.dump();
}

Result<std::string> check_external_url(const std::string& raw) {
  std::string text = trim_unicode_white_space(raw);
  if (text.empty() || text.size() > kMaxUrlBytes) return make_error("URL_INVALID");
  for (char32_t cp : platform::decode_utf8(text))
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return make_error("URL_INVALID");
  auto parsed = url::parse(text);
  if (!parsed) return make_error("URL_INVALID");
  if (parsed->scheme != "http" && parsed->scheme != "https") return make_error("URL_SCHEME_NOT_ALLOWED");
  if (!parsed->host || parsed->host->empty()) return make_error("URL_HOST_REQUIRED");
  return parsed->href();
}

Status open_external_url(App&, const std::string& url) {
  auto checked = check_external_url(url);
  if (!checked) return make_error(checked.error());
  std::filesystem::path program;
  {
    std::lock_guard lock(opener_mu);
    program = opener_path;
  }
  return start_detached(program, *checked);
}

void set_external_url_opener(std::filesystem::path program) {
  std::lock_guard lock(opener_mu);
  opener_path = std::move(program);
}

}  // namespace pexora::shell
