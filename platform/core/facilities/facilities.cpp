#include "platform/core/facilities/facilities.hpp"

namespace pexora::platform {

namespace {
const Json kEmptyObject = Json::object();
}

Operation::Operation(App& a, CommandCall& c, Facilities& f) : app(a), call(c), facilities(f) {
  const auto* json = std::get_if<Json>(&call.payload);
  if (!json) fail("expected JSON arguments, not a raw byte payload");
  args_ = json->is_object() ? json : &kEmptyObject;
}

void Operation::fail(const std::string& detail) const { throw OperationError(call.name + ": " + detail); }

const Json* Operation::get(std::string_view key) const {
  auto it = args_->find(key);
  if (it == args_->end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> Operation::optional_text(std::string_view key) const {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail("argument `" + std::string(key) + "` must be a string");
  return v->get<std::string>();
}

std::string Operation::text(std::string_view key) const {
  auto v = optional_text(key);
  if (!v) fail("missing required argument `" + std::string(key) + "`");
  return *v;
}

std::optional<bool> Operation::optional_boolean(std::string_view key) const {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) fail("argument `" + std::string(key) + "` must be a boolean");
  return v->get<bool>();
}

bool Operation::boolean(std::string_view key) const {
  auto v = optional_boolean(key);
  if (!v) fail("missing required argument `" + std::string(key) + "`");
  return *v;
}

std::int64_t Operation::integer(std::string_view key) const {
  const Json* v = get(key);
  if (!v) fail("missing required argument `" + std::string(key) + "`");
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return v->get<std::int64_t>();
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  fail("argument `" + std::string(key) + "` must be an integer");
}

WindowPtr Operation::window() const {
  std::string label = optional_text("label").value_or(call.window_label);
  auto w = app.window(label);
  if (!w) fail("window not found: " + label);
  return w;
}

Json position_json(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json monitor_json(const Monitor& m) {
  Json out = Json::object();
  out["name"] = m.name.empty() ? Json(nullptr) : Json(m.name);
  out["size"] = size_json(m.size);
  out["position"] = position_json(m.position);
  out["workArea"] = Json{{"position", position_json(m.position)}, {"size", size_json(m.size)}};
  out["scaleFactor"] = m.scale_factor;
  return out;
}

Facilities::Facilities(AppInfo info) : info_(std::move(info)) {
  add_app_operations(table_);
  add_event_operations(table_);
  add_window_operations(table_);
  add_menu_operations(table_);
  add_dialog_operations(table_);
  add_fs_operations(table_);
}

bool Facilities::run(App& app, CommandCall& call) {
  auto it = table_.find(call.name);
  if (it == table_.end()) return false;
  try {
    Operation op(app, call, *this);
    it->second(op);
  } catch (const OperationError& e) {
    call.reply.reject(e.what());
  } catch (const std::exception& e) {
    call.reply.reject(call.name + ": " + e.what());
  }
  return true;
}

}  // namespace pexora::platform
