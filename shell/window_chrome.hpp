#pragma once
// Window chrome, haptics, the platform description and external links.
#include <functional>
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
// Opens an http or https address with the desktop's default browser. `done` gets nothing or
// "URL_INVALID", "URL_SCHEME_NOT_ALLOWED", "URL_HOST_REQUIRED" or "open_external_url: …" (the
// desktop's failure). Main thread, as `done` is.
void open_external_url(platform::App& app, const std::string& url, std::function<void(Status)> done);

// The feedback pattern for a haptic kind: "alignment" 1, "level" 2, anything else 0.
int haptic_pattern(std::string_view kind);
// The checks of open_external_url; answers the URL to open, normalised.
Result<std::string> check_external_url(const std::string& url);

}  // namespace pexora::shell
