// Screens, the cursor, desktop settings and folders.
#include <cmath>

#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/x11_geometry.hpp"

namespace pexora::platform::gtk {

// Answers the app's questions about the desktop: the screens, the pointer, whether window
// positions can be known, the titlebar double-click setting and the per-app config folder. Every
// query except config_dir first checks on_main_thread and gives an empty, false or error answer
// off it. Monitors are described in physical pixels through describe_monitor, which both monitors
// and primary_monitor use.
Monitor describe_monitor(GdkMonitor* m) {
  Monitor out;
  GdkRectangle geo;
  gdk_monitor_get_geometry(m, &geo);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* name = gdk_monitor_get_connector(m);
  // Falls back to the model when there is no connector name, and to an empty name when neither is
  // given.
  if (!name) name = gdk_monitor_get_model(m);
  out.name = name ? name : "";
  // Geometry is multiplied by the integer scale, so a 1920x1080 monitor at scale 2 is reported as
  // 3840x2160 at a scaled position.
  out.position = {geo.x * scale, geo.y * scale};
  out.size = {static_cast<std::uint32_t>(geo.width * scale), static_cast<std::uint32_t>(geo.height * scale)};
  out.scale_factor = scale;
  return out;
}

std::vector<Monitor> GtkApp::monitors() {
  std::vector<Monitor> out;
  if (!on_main_thread("monitors")) return out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // g_list_model_get_item returns a new reference, which is dropped once the monitor is
    // described.
    auto* m = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(describe_monitor(m));
    g_object_unref(m);
  }
  return out;
}

std::optional<Monitor> GtkApp::primary_monitor() {
  if (!on_main_thread("primary_monitor")) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // The X11 primary monitor is used when there is one; otherwise the first listed monitor is used.
  if (GdkMonitor* m = x11_primary_monitor(display)) return describe_monitor(m);
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

Result<PhysicalPosition> GtkApp::cursor_position() {
  if (!on_main_thread("cursor_position")) return make_error("the cursor is read on the main thread");
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("no display");
  return x11_pointer(display);
}

bool GtkApp::window_positions_known() {
  if (!on_main_thread("window_positions_known")) return false;
  // Positions count as known only on an X11 display.
  return is_x11(gdk_display_get_default());
}

std::optional<std::string> GtkApp::titlebar_double_click_action() {
  if (!on_main_thread("titlebar_double_click_action")) return std::nullopt;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return std::nullopt;
  gchar* value = nullptr;
  // g_object_get hands back a copy of the string, which is freed after copying it into out.
  g_object_get(settings, "gtk-titlebar-double-click", &value, nullptr);
  if (!value) return std::nullopt;
  std::string out = value;
  g_free(value);
  return out;
}

std::optional<std::filesystem::path> GtkApp::config_dir() {
  const char* base = g_get_user_config_dir();
  // Gives no folder when the base directory or the identifier is empty, so the bare base directory
  // is never returned.
  if (!base || !*base || spec_.identifier.empty()) return std::nullopt;
  return std::filesystem::path(base) / spec_.identifier;
}

}  // namespace pexora::platform::gtk
