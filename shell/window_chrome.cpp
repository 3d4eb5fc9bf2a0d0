#include "shell/window_chrome.hpp"

#include <functional>
#include <memory>
#include <mutex>

#include "platform/utf8.hpp"
#include "shell/unicode_text.hpp"
#include "shell/url/url.hpp"
#include "shell/window_appearance.hpp"

namespace pexora::shell {

using platform::App;
using platform::Window;

namespace {

constexpr std::size_t kMaxUrlBytes = 4096;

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

// Runs `work` on the main thread: at once when called there, as the commands are;
// otherwise queued, finding the window again there (windows are looked up on the main
// thread only) and skipping the work when it is gone.
Status on_main(App& app, Window& window, std::function<void(Window&)> work) {
  if (app.is_main_thread()) return app.run_on_main([&window, &work] { work(window); });
  return app.run_on_main([&app, label = window.label(), raw = &window, work = std::move(work)] {
    platform::WindowPtr held = app.window(label);
    if (held && held.get() == raw) work(*held);
  });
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
  // A view: a URL of megabytes is refused without a copy of it.
  std::string_view text = trim_unicode_white_space(raw);
  if (text.empty() || text.size() > kMaxUrlBytes) return make_error("URL_INVALID");
  for (char32_t cp : platform::decode_utf8(text))
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return make_error("URL_INVALID");
  auto parsed = url::parse(text);
  if (!parsed) return make_error("URL_INVALID");
  if (parsed->scheme != "http" && parsed->scheme != "https") return make_error("URL_SCHEME_NOT_ALLOWED");
  if (!parsed->host || parsed->host->empty()) return make_error("URL_HOST_REQUIRED");
  return parsed->href();
}

void open_external_url(App& app, const std::string& url, std::function<void(Status)> done) {
  auto checked = check_external_url(url);
  if (!checked) return done(make_error(checked.error()));
  // The desktop's own handler, not a helper program that may not be installed; the
  // normalised address is the only thing handed on.
  app.open_uri(*checked, [done = std::move(done)](const Status& opened) {
    if (!opened) return done(make_error("open_external_url: " + opened.error()));
    done({});
  });
}

}  // namespace pexora::shell
