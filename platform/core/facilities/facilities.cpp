/*
 * Builds the table from operation names to handlers at construction, and dispatches each granted
 * call through it. run looks up the call's name, wraps the app, the call and these facilities in
 * an Operation, checks the payload is JSON, then runs the handler. A handler answers through the
 * call's reply, or returns a failing Status that run turns into a rejection of that same reply.
 * The option readers and JSON shapes below are shared by the facility files.
 */
#include "platform/core/facilities/facilities.hpp"

namespace pexora::platform {

Operation::Operation(App& a, CommandCall& c, Facilities& f)
    : Args(c.name, c.payload, ArgWording::Operation), app(a), call(c), facilities(f) {}

const Json* Operation::get(std::string_view key) {
  // Flattens find's result into a plain pointer: nullptr when find yields nothing.
  auto v = find(key);
  return v ? *v : nullptr;
}

Result<WindowPtr> Operation::window() {
  auto label = optional_text("label");
  if (!label) return error_of(label);
  // An absent label falls back to the caller's own window; a label that is not text has already
  // failed above.
  std::string name = label->value_or(call.window_label);
  auto w = app.window(name);
  if (!w) return fail("window not found: " + name);
  return w;
}

Status Operation::answer(Json value) {
  call.reply.resolve(std::move(value));
  return {};
}

Status Operation::checked(const Status& st) const {
  if (!st) return fail(st.error());
  return {};
}

namespace {

const Json* option(const Json& options, std::string_view key) {
  auto it = options.find(key);
  // A JSON null counts as absent, so {"id": null} reads the same as no id at all.
  return it == options.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Result<std::optional<std::string>> option_text(Operation& op, const Json& options, std::string_view key) {
  const Json* v = option(options, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return op.fail("option `" + std::string(key) + "` must be a string");
  return std::optional(v->get<std::string>());
}

Result<std::optional<bool>> option_bool(Operation& op, const Json& options, std::string_view key) {
  const Json* v = option(options, key);
  if (!v) return std::optional<bool>();
  if (!v->is_boolean()) return op.fail("option `" + std::string(key) + "` must be a boolean");
  return std::optional(v->get<bool>());
}

Json position_json(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json monitor_json(const Monitor& m) {
  Json out = Json::object();
  out["name"] = m.name.empty() ? Json(nullptr) : Json(m.name);
  out["size"] = size_json(m.size);
  out["position"] = position_json(m.position);
  // The work area repeats the monitor's full position and size.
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
  Operation op(app, call, *this);
  // Operations take JSON arguments only, whether or not they read any.
  Status st = op.json_payload();
  // The handler runs only when the payload check passed. Either failure rejects the reply, and run
  // still returns true because an operation with this name exists.
  if (st) st = it->second(op);
  if (!st) call.reply.reject(st.error());
  return true;
}

}  // namespace pexora::platform
