// Events between pages, and the pages' listeners for the shell's events.
#include <algorithm>

#include "platform/core/facilities/facilities.hpp"
#include "platform/ipc_json.hpp"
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

std::vector<std::string> EventListeners::webviews_for(std::string_view event) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [id, l] : listeners_)
    if (l.event == event && std::find(out.begin(), out.end(), l.webview) == out.end()) out.push_back(l.webview);
  return out;
}

void EventListeners::drop_webview(std::string_view webview) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview == webview; });
}

void EventListeners::hold(std::string event, Json payload) {
  std::lock_guard lock(mu_);
  held_.insert_or_assign(std::move(event), std::move(payload));
}

std::optional<Json> EventListeners::take_held(std::string_view event) {
  std::lock_guard lock(mu_);
  auto it = held_.find(event);
  if (it == held_.end()) return std::nullopt;
  Json payload = std::move(it->second);
  held_.erase(it);
  return payload;
}

namespace {

// A name longer than this is refused rather than cut: two names must not become one.
constexpr std::size_t kEventNameLimit = 1024;

// Letters, digits and "-/:_": the names end up inside page scripts and channel keys.
Result<std::string> event_name(Operation& op) {
  const Json* given = op.get("event");
  if (given && given->is_string() && given->get_ref<const std::string&>().size() > kEventNameLimit)
    return op.fail("event name is longer than " + std::to_string(kEventNameLimit) + " bytes");
  auto name = op.text("event");
  if (!name) return name;
  if (name->empty()) return op.fail("event name must not be empty");
  for (unsigned char c : *name) {
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'))
      return op.fail("invalid event name `" + *name + "`: only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  return name;
}

// Passed on as it was read, so a key given twice would reach the listeners as its first
// value while every reader in the shell takes the last: refused, like a doubled field.
// Taken out of the call's arguments, which nothing reads after it: a payload of megabytes
// is not copied.
Result<Json> payload_of(Operation& op) {
  const Json* p = op.get("payload");
  if (!p) return Json(nullptr);
  if (!op.call.keys_unique)
    if (auto key = doubled_key(*p)) return op.fail("the payload gives the key `" + *key + "` more than once");
  return std::move(*const_cast<Json*>(p));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// A label, or {"label": …} as the page's target forms give it.
Result<std::string> target_label(Operation& op) {
  auto t = op.required("target");
  if (!t) return error_of(t);
  if ((*t)->is_string()) return (*t)->get<std::string>();
  if ((*t)->is_object()) {
    auto it = (*t)->find("label");
    if (it != (*t)->end() && it->is_string()) return it->get<std::string>();
  }
  return op.fail("argument `target` must be a window label or an object with a `label`");
}

}  // namespace

void add_event_operations(OperationTable& t) {
  t[ops::kEventListen] = [](Operation& op) -> Status {
    auto name = event_name(op);
    if (!name) return error_of(name);
    EventListeners& listeners = op.facilities.listeners();
    const std::uint32_t id = listeners.add(op.call.webview_label, *name);
    // The page registered its handler before it asked, so an event that waited for a
    // listener can go to it at once.
    if (auto held = listeners.take_held(*name)) op.app.emit_to(op.call.webview_label, *name, *held);
    return op.answer(id);
  };
  t[ops::kEventUnlisten] = [](Operation& op) -> Status {
    auto name = event_name(op);
    if (!name) return error_of(name);
    auto id = op.integer("eventId");
    if (!id) return error_of(id);
    if (*id > 0 && *id <= UINT32_MAX) op.facilities.listeners().remove(*name, static_cast<std::uint32_t>(*id));
    return op.answer(nullptr);
  };
  t[ops::kEventEmit] = [](Operation& op) -> Status {
    auto name = event_name(op);
    if (!name) return error_of(name);
    auto payload = payload_of(op);
    if (!payload) return error_of(payload);
    op.app.emit(*name, std::move(*payload));
    return op.answer(nullptr);
  };
  t[ops::kEventEmitTo] = [](Operation& op) -> Status {
    auto label = target_label(op);
    if (!label) return error_of(label);
    auto name = event_name(op);
    if (!name) return error_of(name);
    auto payload = payload_of(op);
    if (!payload) return error_of(payload);
    op.app.emit_to(*label, *name, std::move(*payload));
    return op.answer(nullptr);
  };
}

}  // namespace pexora::platform
