#pragma once
// The web view of a window: the two schemes of the shell, the injected bridge and the
// script message road for calls.
#include <webkit/webkit.h>

#include "platform/window.hpp"

namespace pexora::platform::gtk {

class GtkApp;

// Registers the page scheme and the command scheme on the default web context (once).
void register_schemes(GtkApp& app);

// A web view with the bridge and the init scripts, not yet loaded.
WebKitWebView* create_web_view(GtkApp& app, const WindowConfig& config);

}  // namespace pexora::platform::gtk
