#include "platform/gtk/gtk_app.hpp"

namespace pexora::platform::gtk {

void GtkApp::add_launcher_action(const std::string& name, bool indexed, LauncherAction action) {
  if (!on_main_thread("add_launcher_action")) return;
  GSimpleAction* simple = g_simple_action_new(name.c_str(), indexed ? G_VARIANT_TYPE_INT32 : nullptr);
  auto* data = new LauncherAction(std::move(action));
  g_signal_connect_data(
      simple, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        std::optional<std::int64_t> index;
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_INT32)) index = g_variant_get_int32(parameter);
        (*static_cast<LauncherAction*>(data))(index);
      }),
      data, [](gpointer p, GClosure*) { delete static_cast<LauncherAction*>(p); }, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(simple));
  g_object_unref(simple);
}

}  // namespace pexora::platform::gtk
