/*
 * Reads and sets window geometry through Xlib for surfaces on an X11 display: a surface's origin
 * on the root window, the window manager's frame extents, moving a window, the pointer's root
 * position and the primary monitor. Each entry first checks that its surface or display is an X11
 * one, and otherwise answers an ENOTSUP error, nullopt, nullptr or 0. A configure watch hands a
 * heap Watch to a connection on the display's xevent signal. The connection's destroy notify
 * deletes that Watch, and x11_unwatch disconnects the handler.
 */
#include "platform/gtk/x11_geometry.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

#include <cerrno>

// Xlib names a type Status as a macro; ours is meant below.
#undef Status

namespace pexora::platform::gtk {

namespace {
// ENOTSUP tells callers that the display, not the window, lacks the feature.
constexpr const char* kNoX11 =
    "window positions are not available on this display (X11 only: a Wayland compositor places windows itself)";

// Owned by its signal connection from x11_watch_configure on, and deleted by that connection's
// destroy notify when the handler is disconnected.
struct Watch {
  ::Window xid;
  std::function<void()> on_configure;
};

gboolean on_xevent(GdkX11Display*, const XEvent* event, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  // The xevent signal carries every event of the whole display, so only a ConfigureNotify for this
  // watch's own xid calls back.
  if (event->type == ConfigureNotify && event->xconfigure.window == w->xid) w->on_configure();
  // FALSE does not claim the event, so GDK and any other handlers still process it.
  return FALSE;
}
}  // namespace

bool is_x11(GdkDisplay* display) { return display && GDK_IS_X11_DISPLAY(display); }

Result<PhysicalPosition> x11_surface_origin(GdkSurface* surface) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return make_error(kNoX11, ENOTSUP);
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  ::Window xid = gdk_x11_surface_get_xid(surface);
  int x = 0, y = 0;
  ::Window child;
  // Translating the window's (0, 0) into root coordinates yields its top-left corner. The call
  // fails when the two windows are on different screens; `child` is not used.
  if (!XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
    return make_error("the window's position could not be read");
  return PhysicalPosition{x, y};
}

std::optional<std::array<long, 4>> x11_frame_extents(GdkSurface* surface) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  // With only_if_exists True, None means no client has interned the atom, so no window manager can
  // have set it; that is answered as nullopt.
  Atom prop = XInternAtom(dpy, "_NET_FRAME_EXTENTS", True);
  if (prop == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::array<long, 4>> out;
  // Asks for 4 items from offset 0 without deleting the property. Only 32-bit data of exactly 4
  // items is taken, and Xlib returns 32-bit items as longs, hence the cast to long.
  if (XGetWindowProperty(dpy, gdk_x11_surface_get_xid(surface), prop, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count == 4) {
    auto* v = reinterpret_cast<long*>(data);
    out = std::array<long, 4>{v[0], v[1], v[2], v[3]};
  }
  // Freed whether or not the data was accepted, so a wrong type or count leaks nothing.
  if (data) XFree(data);
  return out;
}

Status x11_move_surface(GdkSurface* surface, int x, int y) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return make_error(kNoX11, ENOTSUP);
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  XMoveWindow(dpy, gdk_x11_surface_get_xid(surface), x, y);
  // The move is only queued until flushed. Success is answered once the request is sent; the
  // server's reply is not awaited.
  XFlush(dpy);
  return {};
}

Result<PhysicalPosition> x11_pointer(GdkDisplay* display) {
  if (!is_x11(display))
    return make_error(
        "the cursor position is not available on this display (X11 only: Wayland shows the pointer to a window only "
        "while it is over that window)",
        ENOTSUP);
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  ::Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // False when the pointer is on another screen than this root. rx and ry are root coordinates,
  // and the window-relative ones go unused.
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask))
    return make_error("the pointer is on another screen");
  return PhysicalPosition{rx, ry};
}

GdkMonitor* x11_primary_monitor(GdkDisplay* display) {
  if (!is_x11(display)) return nullptr;
  return gdk_x11_display_get_primary_monitor(display);
}

gulong x11_watch_configure(GdkSurface* surface, std::function<void()> on_configure) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  // Ownership of this allocation passes to the connection made below.
  auto* w = new Watch{gdk_x11_surface_get_xid(surface), std::move(on_configure)};
  return g_signal_connect_data(
      gdk_surface_get_display(surface), "xevent", G_CALLBACK(on_xevent), w,
      [](gpointer p, GClosure*) { delete static_cast<Watch*>(p); }, GConnectFlags(0));
}

void x11_unwatch(GdkDisplay* display, gulong handler) {
  // A handler of 0, which a non-X11 watch answers, is skipped.
  if (display && handler) g_signal_handler_disconnect(display, handler);
}

}  // namespace pexora::platform::gtk
