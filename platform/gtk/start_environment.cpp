#include "platform/gtk/start_environment.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <iostream>
#include <string>

namespace pexora::platform::gtk {

namespace {

namespace fs = std::filesystem;

// The sandbox hands the bus to the web content through a proxy, which dies on an address
// that leads nowhere (a terminal that outlived its login). Without the variable the bus
// is looked for where the session keeps it, or the shell goes on without one.
void check_session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return;
  GError* error = nullptr;
  // Connecting is enough to tell a bus from a stale address; no message is sent.
  GIOStream* stream = g_dbus_address_get_stream_sync(address, nullptr, nullptr, &error);
  if (stream) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
    return;
  }
  std::cerr << "pexora: the session bus at " << address << " cannot be reached (" << error->message
            << "); DBUS_SESSION_BUS_ADDRESS is ignored" << std::endl;
  g_error_free(error);
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The sandbox finds the display by its name inside XDG_RUNTIME_DIR; a path there is
// turned into its name, a path elsewhere leaves X11 (when there is one) or nothing.
bool check_wayland_display() {
  const char* display = g_getenv("WAYLAND_DISPLAY");
  if (!display || display[0] != '/') return true;
  const fs::path socket(display);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::error_code ec, ec_runtime;
  const fs::path folder = fs::canonical(socket.parent_path(), ec);
  if (runtime && *runtime && !ec && fs::canonical(runtime, ec_runtime) == folder && !ec_runtime) {
    const std::string name = socket.filename().string();
    std::cerr << "pexora: WAYLAND_DISPLAY " << display << " is used by its name " << name << " in XDG_RUNTIME_DIR"
              << std::endl;
    g_setenv("WAYLAND_DISPLAY", name.c_str(), TRUE);
    return true;
  }
  const std::string why = std::string("WAYLAND_DISPLAY ") + display + " lies outside XDG_RUNTIME_DIR (" +
                          (runtime ? runtime : "not set") + "), where the web content's sandbox cannot reach it";
  const char* x_display = g_getenv("DISPLAY");
  const char* backend = g_getenv("GDK_BACKEND");
  if (x_display && *x_display && (!backend || std::string(backend).find("x11") != std::string::npos)) {
    std::cerr << "pexora: " << why << "; using the X display " << x_display << " instead" << std::endl;
    g_unsetenv("WAYLAND_DISPLAY");
    g_setenv("GDK_BACKEND", "x11", TRUE);
    return true;
  }
  std::cerr << "pexora: " << why << "; name the display by its name in XDG_RUNTIME_DIR" << std::endl;
  return false;
}

}  // namespace

bool prepare_start_environment() {
  check_session_bus();
  return check_wayland_display();
}

}  // namespace pexora::platform::gtk
