#include "shell/settings_window.hpp"

#include "shell/unicode_text.hpp"

namespace pexora::shell {

using platform::App;

namespace {

constexpr const char* kLabel = "settings";
constexpr const char* kSectionEvent = "pexora://settings-section";

std::string settings_address(const std::string& section) { return "index.html?window=settings&section=" + section; }

platform::WindowConfig settings_window_config(const std::string& section, const std::string& title,
                                              std::optional<platform::Theme> theme) {
  platform::WindowConfig c;
  c.label = kLabel;
  c.url = settings_address(section);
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

Status open_settings_window(App& app, const std::optional<std::string>& section, std::optional<bool> dark,
                            const std::optional<std::string>& language) {
  const std::string normalized = normalize_settings_section(section);
  const std::string title = settings_window_title(language);
  std::optional<platform::Theme> theme;
  if (dark) theme = *dark ? platform::Theme::Dark : platform::Theme::Light;
  if (auto window = app.window(kLabel)) {
    // Each step is tried even when an earlier one failed.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    (void)window->set_title(title);
    if (theme) (void)window->set_theme(theme);
    app.emit(kSectionEvent, Json(normalized));
    // A page still on its way reads its section from its address and listens only then:
    // the event passes it by, and it would show the section of an earlier call. It is
    // loaded again at this call's section.
    if (!window->page_hears(kSectionEvent)) (void)window->load_page(settings_address(normalized));
    return {};
  }
  auto created = app.create_window(settings_window_config(normalized, title, theme));
  if (!created) return make_error("open_settings_window: " + created.error());
  return {};
}

}  // namespace pexora::shell
