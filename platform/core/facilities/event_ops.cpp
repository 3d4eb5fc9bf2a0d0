// Events between pages, and the pages' listeners for the shell's events.
#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

std::uint32_t EventListeners::add(std::string webview, std::string event) {
  std::lock_guard lock(mu_);
  const auto id = next_++;
  listeners_.emplace(id, Listener{std::move(webview), std::move(event)});
  return id;
}

bool EventListeners::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mu_);
  auto it = listeners_.find(id);
  if (it == listeners_.end() || it->second.event != event) return false;
  listeners_.erase(it);
  return true;
}

namespace {

// Letters, digits and "-/:_": the names end up inside page scripts and channel keys.
std::string event_name(Operation& op) {
  std::string name = op.text("event");
  if (name.empty()) op.fail("event name must not be empty");
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'))
      op.fail("invalid event name `" + name + "`: only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  return name;
}

Json payload_of(Operation& op) {
  const Json* p = op.get("payload");
  return p ? *p : Json(nullptr);
}

// A label, or {"label": …} as the page's target forms give it.
std::string target_label(Operation& op) {
  const Json* t = op.get("target");
  if (!t) op.fail("missing required argument `target`");
  if (t->is_string()) return t->get<std::string>();
  if (t->is_object()) {
    auto it = t->find("label");
    if (it != t->end() && it->is_string()) return it->get<std::string>();
  }
  op.fail("argument `target` must be a window label or an object with a `label`");
}

}  // namespace

void add_event_operations(OperationTable& t) {
  t[ops::kEventListen] = [](Operation& op) {
    auto name = event_name(op);
    op.call.reply.resolve(op.facilities.listeners().add(op.call.webview_label, std::move(name)));
  };
  t[ops::kEventUnlisten] = [](Operation& op) {
    auto name = event_name(op);
    const auto id = op.integer("eventId");
    if (id > 0 && id <= UINT32_MAX) op.facilities.listeners().remove(name, static_cast<std::uint32_t>(id));
    op.call.reply.resolve(nullptr);
  };
  t[ops::kEventEmit] = [](Operation& op) {
    auto name = event_name(op);
    op.app.emit(name, payload_of(op));
    op.call.reply.resolve(nullptr);
  };
  t[ops::kEventEmitTo] = [](Operation& op) {
    auto label = target_label(op);
    auto name = event_name(op);
    op.app.emit_to(label, name, payload_of(op));
    op.call.reply.resolve(nullptr);
  };
}

}  // namespace pexora::platform
