#include "platform/gtk/launcher_actions.hpp"

#include "platform/gtk/gtk_app.hpp"

namespace pexora::platform::gtk {

namespace {

struct LauncherAction {
  GtkApp* app;
  const char* selector;
};

// Asks the delegate for its menu and runs the enabled item with the selector (and tag).
void activate(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* a = static_cast<LauncherAction*>(data);
  DelegateObject* delegate = a->app->delegate_host().delegate();
  if (!delegate) return;
  auto menu = delegate->dock_menu();
  if (!menu) return;
  std::optional<std::int64_t> tag;
  if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_INT32)) tag = g_variant_get_int32(parameter);
  for (const auto& item : menu->items) {
    if (!item.enabled || item.separator || item.selector != a->selector || !item.action) continue;
    if (tag && item.tag != tag) continue;
    item.action(item);
    return;
  }
}

}  // namespace

void install_launcher_actions(GtkApp& app) {
  struct Def {
    const char* name;
    const char* selector;
    const GVariantType* parameter;
  };
  const Def defs[] = {{"dock-new-document", "dockNewDocument:", nullptr},
                      {"dock-home", "dockOpenHome:", nullptr},
                      {"dock-open-recent", "dockOpenRecent:", G_VARIANT_TYPE_INT32}};
  for (const auto& d : defs) {
    GSimpleAction* action = g_simple_action_new(d.name, d.parameter);
    auto* data = new LauncherAction{&app, d.selector};
    g_signal_connect_data(
        action, "activate", G_CALLBACK(activate), data,
        [](gpointer p, GClosure*) { delete static_cast<LauncherAction*>(p); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app.gtk_app()), G_ACTION(action));
    g_object_unref(action);
  }
}

}  // namespace pexora::platform::gtk
