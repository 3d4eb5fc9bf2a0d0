#include "shell/command_args.hpp"

#include <array>
#include <span>

#include "platform/ipc_json.hpp"

namespace pexora::shell {
namespace {

std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "bytes";
    default:
      return "number";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + std::string(type_name(found)) + ", expected " + std::string(expected);
}

std::string take_text(Json& v) { return std::move(v.get_ref<std::string&>()); }

// Reads a record whose fields are all texts into `out`, in field order; answers the
// failure detail, or nothing on success.
std::optional<std::string> text_record(Json& value, std::string_view record, std::span<const std::string_view> fields,
                                       std::span<std::string> out) {
  auto field_value = [&](std::string_view field, Json& v, std::string& slot) -> std::optional<std::string> {
    if (!v.is_string()) return "field `" + std::string(field) + "`: " + invalid_type(v, "a string");
    slot = take_text(v);
    return std::nullopt;
  };
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    if (items.size() != fields.size())
      return "invalid length " + std::to_string(items.size()) + ", expected a record " + std::string(record) + " of " +
             std::to_string(fields.size()) + " fields";
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (auto err = field_value(fields[i], items[i], out[i])) return err;
    return std::nullopt;
  }
  if (!value.is_object()) return invalid_type(value, "a record " + std::string(record));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto count = platform::member_count(value, fields[i]);
    if (count == 0) return "missing field `" + std::string(fields[i]) + "`";
    if (count > 1) return "duplicate field `" + std::string(fields[i]) + "`";
    if (auto err = field_value(fields[i], *value.find(fields[i]), out[i])) return err;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 2> kSaveRequestFields = {"suggestedName", "bytesBase64"};
constexpr std::array<std::string_view, 2> kRecentEntryFields = {"id", "title"};

}  // namespace

Error CommandArgs::fail(std::string_view key, std::string_view detail) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                    "`: " + std::string(detail));
}

Result<Json*> CommandArgs::find(std::string_view key) {
  auto* json = std::get_if<Json>(&payload_);
  if (!json)
    return fail(key, "expected a value for key `" + std::string(key) + "`, but the call carried a raw byte payload");
  if (!json->is_object()) return static_cast<Json*>(nullptr);
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

Result<std::string> CommandArgs::text(std::string_view key) {
  auto v = find(key);
  if (!v) return Error{v.error()};
  if (!*v) return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  if (!(*v)->is_string()) return fail(key, invalid_type(**v, "a string"));
  return take_text(**v);
}

Result<bool> CommandArgs::boolean(std::string_view key) {
  auto v = find(key);
  if (!v) return Error{v.error()};
  if (!*v) return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  if (!(*v)->is_boolean()) return fail(key, invalid_type(**v, "a boolean"));
  return (*v)->get<bool>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) {
  auto v = find(key);
  if (!v) return Error{v.error()};
  if (!*v || (*v)->is_null()) return std::optional<std::string>();
  if (!(*v)->is_string()) return fail(key, invalid_type(**v, "a string"));
  return std::optional<std::string>(take_text(**v));
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) {
  auto v = find(key);
  if (!v) return Error{v.error()};
  if (!*v || (*v)->is_null()) return std::optional<bool>();
  if (!(*v)->is_boolean()) return fail(key, invalid_type(**v, "a boolean"));
  return std::optional<bool>((*v)->get<bool>());
}

Result<SaveRequest> CommandArgs::save_request(std::string_view key) {
  auto v = find(key);
  if (!v) return Error{v.error()};
  if (!*v) return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  std::array<std::string, 2> f;
  if (auto err = text_record(**v, "SaveRequest", kSaveRequestFields, f)) return fail(key, *err);
  return SaveRequest{std::move(f[0]), std::move(f[1])};
}

Result<std::vector<RecentDocumentEntry>> CommandArgs::recent_entries(std::string_view key) {
  auto v = find(key);
  if (!v) return Error{v.error()};
  if (!*v) return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  if (!(*v)->is_array()) return fail(key, invalid_type(**v, "an array of RecentDocumentEntry"));
  auto& items = (*v)->get_ref<Json::array_t&>();
  std::vector<RecentDocumentEntry> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::array<std::string, 2> f;
    if (auto err = text_record(items[i], "RecentDocumentEntry", kRecentEntryFields, f))
      return fail(key, "element " + std::to_string(i) + ": " + *err);
    out.push_back({std::move(f[0]), std::move(f[1])});
  }
  return out;
}

Result<platform::WindowPtr> calling_window(platform::App& app, const platform::CommandCall& call,
                                           std::string_view command) {
  auto window = app.window(call.window_label);
  if (!window)
    return make_error("command `" + std::string(command) + "`: the calling window `" + call.window_label +
                      "` does not exist");
  if (!window->is_webview_window())
    return make_error("command `" + std::string(command) + "`: the calling window `" + call.window_label +
                      "` is not a web-view window");
  return window;
}

}  // namespace pexora::shell
