#pragma once
// Toolkit-free helpers of the page bridge and the menus, kept apart so they can be
// tested without a display.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.hpp"

namespace pexora::platform::gtk {

// The script injected into every page before its own: defines window.__pexoraBridge
// with this run's invoke key.
std::string bridge_script(std::string_view invoke_key);

// The script that hands one event to a page's listeners.
std::string deliver_script(std::string_view event, const Json& payload);

// Local when the page is served by the shell itself ("pexora://localhost" and its paths).
Origin origin_of_page(std::string_view page_uri);

// "scheme://host[:port]" of an address; empty when it has none.
std::string origin_text(std::string_view uri);

// "CmdOrCtrl+Shift+Z" -> "<Control><Shift>z"; nullopt when the key is not understood.
std::optional<std::string> accelerator_to_gtk(std::string_view accelerator);

// A menu label with GTK's mnemonic underscores escaped.
std::string escape_mnemonic(std::string_view text);
// A menu item's text as GTK's label: "&" marks the mnemonic that follows it, "&&" is an
// ampersand, and underscores show as themselves.
std::string mnemonic_label(std::string_view text);

}  // namespace pexora::platform::gtk
