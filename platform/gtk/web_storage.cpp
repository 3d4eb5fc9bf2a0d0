// Where the pages' storage lives: in the user's data and cache folders under the
// application's identifier, as everything else of the application does.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "platform/gtk/gtk_app.hpp"

namespace pexora::platform::gtk {

namespace {

namespace fs = std::filesystem;

// Earlier versions kept the storage under the executable's name.
constexpr const char* kEarlierFolder = "pexora";

// Moves an earlier version's folder to its new name, once: never over a folder that
// exists already, and a folder that cannot be moved stays where it is.
void move_earlier_folder(const fs::path& base, const std::string& identifier) {
  const fs::path earlier = base / kEarlierFolder;
  const fs::path now = base / identifier;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(earlier, ec)) || fs::exists(fs::symlink_status(now, ec))) return;
  fs::rename(earlier, now, ec);
  if (ec) std::cerr << "pexora: could not move " << earlier << " to " << now << ": " << ec.message() << std::endl;
}

}  // namespace

WebKitNetworkSession* GtkApp::network_session() {
  if (network_session_) return network_session_;
  if (spec_.identifier.empty()) {
    network_session_ = WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default()));
    return network_session_;
  }
  const fs::path data = g_get_user_data_dir();
  const fs::path cache = g_get_user_cache_dir();
  move_earlier_folder(data, spec_.identifier);
  move_earlier_folder(cache, spec_.identifier);
  network_session_ = webkit_network_session_new((data / spec_.identifier).c_str(), (cache / spec_.identifier).c_str());
  return network_session_;
}

}  // namespace pexora::platform::gtk
