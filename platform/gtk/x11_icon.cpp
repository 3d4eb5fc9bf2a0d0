/*
 * Writes a window's icon into _NET_WM_ICON as ARGB values converted from straight RGBA, and sets
 * the X program class. Both functions do nothing when the display or surface is not an X11 one.
 */
#include "platform/gtk/x11_icon.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

#include <vector>

namespace pexora::platform::gtk {

void x11_set_icon(GtkWidget* window, std::span<const std::uint8_t> rgba, int side) {
  const auto pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  // A side of 2 needs exactly 16 bytes; any other length, or a side of 0 or less, leaves the icon
  // unchanged. The product is taken in size_t, so side * side cannot overflow an int.
  if (side <= 0 || rgba.size() != pixels * 4) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  // Width, height, then one ARGB value a pixel, each in a long as Xlib's 32-bit
  // properties are.
  std::vector<unsigned long> value{static_cast<unsigned long>(side), static_cast<unsigned long>(side)};
  value.reserve(2 + pixels);
  // Each R, G, B, A group becomes A<<24 | R<<16 | G<<8 | B; opaque red (255, 0, 0, 255) gives
  // 0xFFFF0000.
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    value.push_back((static_cast<unsigned long>(rgba[i + 3]) << 24) | (static_cast<unsigned long>(rgba[i]) << 16) |
                    (static_cast<unsigned long>(rgba[i + 1]) << 8) | rgba[i + 2]);
  GdkDisplay* display = gdk_surface_get_display(surface);
  // PropModeReplace drops any earlier icon. The count is in 32-bit items, 2 + side * side, which
  // is the length of `value`.
  XChangeProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

void x11_set_class(GdkDisplay* display, const char* window_class) {
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, window_class);
}

}  // namespace pexora::platform::gtk
