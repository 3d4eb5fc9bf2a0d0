#include "shell/settings_window.hpp"

#include <utility>

#include "shell/unicode_text.hpp"

namespace pexora::shell {

using platform::App;
using platform::AsyncMutex;
using platform::Reply;

namespace {

constexpr const char* kLabel = "settings";

platform::WindowConfig settings_window_config(const std::string& section, const std::string& title,
                                              std::optional<platform::Theme> theme) {
  platform::WindowConfig c;
  c.label = kLabel;
  c.url = "index.html?window=settings&section=" + section;
  c.title = title;
  c.width = 680;
  c.height = 520;
  c.min_width = 560;
  c.min_height = 420;
  c.resizable = true;
  c.decorations = true;
  c.centered = true;
  c.theme = theme;
  c.drag_drop_enabled = true;
  c.overlay_titlebar = false;
  c.transparent = false;
  return c;
}

// Main thread: find or create the window. Answers the rejection text, if any.
std::optional<std::string> show_or_create(App& app, const std::string& section, const std::string& title,
                                          std::optional<platform::Theme> theme) {
  if (auto window = app.window(kLabel)) {
    // Each step is tried even when an earlier one failed.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    (void)window->set_title(title);
    if (theme) (void)window->set_theme(theme);
    app.emit("pexora://settings-section", Json(section));
    return std::nullopt;
  }
  auto created = app.create_window(settings_window_config(section, title, theme));
  if (!created) return "open_settings_window: " + created.error();
  return std::nullopt;
}

void finish(AsyncMutex::Guard& guard, const Reply& reply, const std::optional<std::string>& rejection) {
  guard.release();
  if (rejection)
    reply.reject(*rejection);
  else
    reply.resolve(nullptr);
}

}  // namespace

std::string normalize_settings_section(const std::optional<std::string>& section) {
  if (!section) return "general";
  std::string_view s = trim_unicode_white_space(*section);
  if (s == "shortcuts" || s == "account" || s == "storage" || s == "updates") return std::string(s);
  return "general";
}

std::string settings_window_title(const std::optional<std::string>& language) {
  return language && *language == "en" ? "Settings" : "偏好设置";
}

void open_settings_window(App& app, std::optional<std::string> section, std::optional<bool> dark,
                          std::optional<std::string> language, Reply reply) {
  auto run = [&app, section = std::move(section), dark, language = std::move(language),
              reply = std::move(reply)](AsyncMutex::Guard guard) mutable {
    std::string normalized = normalize_settings_section(section);
    std::string title = settings_window_title(language);
    std::optional<platform::Theme> theme;
    if (dark) theme = *dark ? platform::Theme::Dark : platform::Theme::Light;
    // The window work and the answer happen on the main thread; no worker waits for it.
    auto handed = app.run_on_main([&app, normalized, title, theme, reply, guard = std::move(guard)]() mutable {
      finish(guard, reply, show_or_create(app, normalized, title, theme));
    });
    // A refused hand-over dropped the closure and with it the lock.
    if (!handed) finish(guard, reply, "open_settings_window: " + handed.error());
  };
  auto lock = app.state().get<SettingsWindowLock>();
  if (!lock || !lock->mutex) {
    run(AsyncMutex::Guard());
    return;
  }
  lock->mutex->lock(std::move(run));
}

}  // namespace pexora::shell
