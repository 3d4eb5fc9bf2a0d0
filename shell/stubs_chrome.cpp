// Placeholders until the settings window, recent documents and chrome land; removed by their owner.
#include "shell/recent_docs.hpp"
#include "shell/settings_window.hpp"
#include "shell/window_appearance.hpp"
#include "shell/window_chrome.hpp"

namespace pexora::shell {
using namespace platform;
// Whatever section is asked for, including none, the answer is "general"; the title likewise
// ignores the language and is always the fixed text below.
std::string normalize_settings_section(const std::optional<std::string>&) { return "general"; }
std::string settings_window_title(const std::optional<std::string>&) { return "偏好设置"; }
// The result goes out through the reply, not a return value: every call is rejected with
// "unavailable" and no window is made.
void open_settings_window(App&, std::optional<std::string>, std::optional<bool>, std::optional<std::string>,
                          Reply reply) {
  reply.reject("unavailable");
}
void sync_recent_documents(App&, const std::vector<RecentDocumentEntry>&) {}
// Cleaning any list yields an empty one, and the dock menu is absent (nullopt), so no dock entries
// come from here.
std::vector<RecentDocumentEntry> clean_recent_documents(const std::vector<RecentDocumentEntry>&) { return {}; }
std::optional<DockMenu> application_dock_menu() { return std::nullopt; }
void emit_dock_action(App&, std::string_view, const std::optional<std::string>&) {}
void set_document_edited(App&, Window&, bool) {}
Status print_window(App&, Window&) { return {}; }
void handle_titlebar_double_click(App&, Window&) {}
void trigger_haptic(App&, const std::string&) {}
void sync_window_chrome_theme(App&, Window&, bool) {}
// Platform info is an empty JSON object; every URL is refused with the error code URL_INVALID and
// is never opened.
std::string platform_info() { return "{}"; }
Status open_external_url(App&, const std::string&) { return make_error("URL_INVALID"); }
// Whatever setting text is given, or none, a titlebar double click toggles maximise.
TitlebarDoubleClickAction titlebar_double_click_action(const std::optional<std::string>&) {
  return TitlebarDoubleClickAction::ToggleMaximize;
}
}  // namespace pexora::shell
