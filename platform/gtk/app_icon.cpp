// The application's icon on its windows and About panel, and the window class the
// launcher matches to the desktop entry.
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/x11_icon.hpp"

namespace pexora::platform::gtk {

namespace {

constexpr int kIconSide = 32;
constexpr std::size_t kIconBytes = std::size_t{kIconSide} * kIconSide * 4;

void on_realize_set_icon(GtkWidget* window, gpointer app) {
  x11_set_icon(window, static_cast<GtkApp*>(app)->spec().default_window_icon, kIconSide);
}

}  // namespace

void GtkApp::setup_icons() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || spec_.identifier.empty()) return;
  // X11 launchers match windows to the desktop entry by class (its StartupWMClass).
  x11_set_class(display, spec_.identifier.c_str());
  themed_icon_ = gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), spec_.identifier.c_str());
  if (themed_icon_) gtk_window_set_default_icon_name(spec_.identifier.c_str());
}

// Main thread.
void GtkApp::apply_window_icon(GtkWindow* window) {
  if (themed_icon_) {
    gtk_window_set_icon_name(window, spec_.identifier.c_str());
    return;
  }
  // Not installed: the built-in image where the window system takes one from the window
  // (X11); on Wayland the compositor finds icons only through the desktop entry.
  if (spec_.default_window_icon.size() != kIconBytes) return;
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize_set_icon), this);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) on_realize_set_icon(GTK_WIDGET(window), this);
}

// Main thread.
void GtkApp::apply_about_logo(GtkAboutDialog* dialog) {
  if (themed_icon_) {
    gtk_about_dialog_set_logo_icon_name(dialog, spec_.identifier.c_str());
    return;
  }
  if (spec_.default_window_icon.size() != kIconBytes) return;
  GBytes* bytes = g_bytes_new_static(spec_.default_window_icon.data(), kIconBytes);
  GdkTexture* texture = gdk_memory_texture_new(kIconSide, kIconSide, GDK_MEMORY_R8G8B8A8, bytes, kIconSide * 4);
  g_bytes_unref(bytes);
  gtk_about_dialog_set_logo(dialog, GDK_PAINTABLE(texture));
  g_object_unref(texture);
}

}  // namespace pexora::platform::gtk
