#include <string>

#include "shell/close_handshake.hpp"

namespace pexora::shell {

void emit_lifecycle(platform::App& app, std::string_view event, std::uint64_t epoch) {
  emit_lifecycle_event(app, event, epoch);
}

void emit_lifecycle_event(platform::App& app, std::string_view event, std::optional<std::uint64_t> epoch) {
  Json payload = Json::object();
  payload["event"] = std::string(event);
  if (epoch) payload["epoch"] = std::to_string(*epoch);
  app.emit("pexora://lifecycle", payload);
}

}  // namespace pexora::shell
