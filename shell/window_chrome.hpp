#pragma once
// Window chrome, haptics, the platform description and external links.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace pexora::shell {

void set_document_edited(platform::App& app, platform::Window& window, bool edited);
Status print_window(platform::App& app, platform::Window& window);  // error: "print: …"
void handle_titlebar_double_click(platform::App& app, platform::Window& window);
void trigger_haptic(platform::App& app, const std::string& kind);
void sync_window_chrome_theme(platform::App& app, platform::Window& window, bool dark);
// The JSON text of the six members in key order.
std::string platform_info();
// Errors: "URL_INVALID", "URL_SCHEME_NOT_ALLOWED", "URL_HOST_REQUIRED", "open_external_url: …".
Status open_external_url(platform::App& app, const std::string& url);

// The feedback pattern for a haptic kind: "alignment" 1, "level" 2, anything else 0.
int haptic_pattern(std::string_view kind);
// The checks of open_external_url; answers the URL to open, normalised.
Result<std::string> check_external_url(const std::string& url);
// The program open_external_url starts with the URL, found in the application's state
// registry; /usr/bin/xdg-open when none is registered.
struct ExternalUrlOpener {
  std::filesystem::path program = "/usr/bin/xdg-open";
};

}  // namespace pexora::shell
