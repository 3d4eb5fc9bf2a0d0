// Placeholder until the router lands; removed by its owner.
#include "platform/ipc_router.hpp"

namespace pexora::platform {
// An empty class, so Facilities is a complete type here.
class Facilities {};
IpcRouter::IpcRouter(std::string invoke_key, CapabilityCheck capabilities, CommandHandler commands,
                     MenuEventHandler menu_events)
    : invoke_key_(std::move(invoke_key)), capabilities_(std::move(capabilities)), commands_(std::move(commands)),
      menu_events_(std::move(menu_events)) {}
IpcRouter::~IpcRouter() = default;
// The invoke key is ignored: each call goes straight to the command handler, and one it declines
// is refused as not found.
void IpcRouter::handle(App& app, std::string_view, CommandCall call) {
  if (!commands_(app, call)) call.reply.reject("command " + call.name + " not found");
}
// Only the menu handler hears the activation; no event is emitted.
void IpcRouter::on_menu_activated(App& app, const std::string& id) { menu_events_(app, id); }
void IpcRouter::on_paths_dropped(App&, const std::vector<std::string>&) {}
const char* dialog_page_script() { return ""; }
}  // namespace pexora::platform
