#pragma once
// The launcher menu's actions on the application ("dock-new-document", "dock-home",
// "dock-open-recent" with the item's tag), reachable from the desktop over D-Bus.
namespace pexora::platform::gtk {

class GtkApp;

void install_launcher_actions(GtkApp& app);

}  // namespace pexora::platform::gtk
