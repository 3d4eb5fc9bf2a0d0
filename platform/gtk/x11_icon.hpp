#pragma once
// What X11 takes from the window itself: its icon (_NET_WM_ICON) and its class.
#include <gtk/gtk.h>

#include <cstdint>
#include <span>

namespace pexora::platform::gtk {

// `rgba`: side x side pixels of straight RGBA, rows top to bottom. Nothing happens off X11
// or before the window has its surface.
void x11_set_icon(GtkWidget* window, std::span<const std::uint8_t> rgba, int side);
// The class of the windows made from now on (WM_CLASS); nothing off X11.
void x11_set_class(GdkDisplay* display, const char* window_class);

}  // namespace pexora::platform::gtk
