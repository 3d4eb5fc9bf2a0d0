#pragma once
// Window positions need the X server: GTK 4 keeps them from applications, and Wayland
// does not tell them at all.
#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <optional>

#include "platform/window.hpp"

namespace pexora::platform::gtk {

bool is_x11(GdkDisplay* display);
// The surface's top-left corner on the root window, physical pixels.
Result<PhysicalPosition> x11_surface_origin(GdkSurface* surface);
// _NET_FRAME_EXTENTS of a window decorated by the window manager: left, right, top, bottom.
std::optional<std::array<long, 4>> x11_frame_extents(GdkSurface* surface);
Status x11_move_surface(GdkSurface* surface, int x, int y);
Result<PhysicalPosition> x11_pointer(GdkDisplay* display);
// The primary output of the X server's monitor list, if it names one.
GdkMonitor* x11_primary_monitor(GdkDisplay* display);
// Calls `on_configure` on each ConfigureNotify of the surface; answers the handler id (0
// when the surface is not on X11). The watch keeps `on_configure` until it is taken off.
gulong x11_watch_configure(GdkSurface* surface, std::function<void()> on_configure);
void x11_unwatch(GdkDisplay* display, gulong handler);

}  // namespace pexora::platform::gtk
