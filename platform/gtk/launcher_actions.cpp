/*
 * Registers a named application action that runs the given callback, passing an index only when
 * `indexed` made the action take an int32 parameter; each activation notes the launch's startup id
 * before the callback and settles it after.
 */
#include "platform/gtk/gtk_app.hpp"

namespace pexora::platform::gtk {

namespace {

struct Handler {
  GtkApp* app;
  LauncherAction action;
};

}  // namespace

void GtkApp::add_launcher_action(const std::string& name, bool indexed, LauncherAction action) {
  if (!on_main_thread("add_launcher_action")) return;
  GSimpleAction* simple = g_simple_action_new(name.c_str(), indexed ? G_VARIANT_TYPE_INT32 : nullptr);
  // Owned by the signal connection: the destroy notify below deletes it when the closure is freed,
  // as when the action is finalized.
  auto* data = new Handler{this, std::move(action)};
  g_signal_connect_data(
      simple, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* handler = static_cast<Handler*>(data);
        std::optional<std::int64_t> index;
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_INT32)) index = g_variant_get_int32(parameter);
        // The window the action brings forward takes the launch's startup id.
        handler->app->note_launch_startup_id();
        handler->action(index);
        handler->app->settle_launch_startup_id();
      }),
      data, [](gpointer p, GClosure*) { delete static_cast<Handler*>(p); }, GConnectFlags(0));
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(simple));
  g_object_unref(simple);
}

}  // namespace pexora::platform::gtk
