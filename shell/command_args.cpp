/*
 * Decodes the shell's argument records and finds the calling window. A record arrives either as an
 * array in field order or as an object naming each field once, and every field must be a string.
 * The strings are moved out of the payload, so decoding consumes it. Each failure becomes a
 * rejection text that names the command and the key.
 */
#include "shell/command_args.hpp"

#include <array>
#include <span>

#include "platform/ipc_json.hpp"

namespace pexora::shell {
namespace {

using platform::Args;

// Reads a record whose fields are all texts into `out`, in field order; answers the
// failure detail, or nothing on success.
std::optional<std::string> text_record(Json& value, std::string_view record, std::span<const std::string_view> fields,
                                       std::span<std::string> out) {
  auto field_value = [&](std::string_view field, Json& v, std::string& slot) -> std::optional<std::string> {
    if (!v.is_string()) return "field `" + std::string(field) + "`: " + Args::invalid_type(v, "a string");
    slot = std::move(v.get_ref<std::string&>());
    return std::nullopt;
  };
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    // An array must match the field count exactly: three items for SaveRequest give "invalid
    // length 3, expected a record SaveRequest of 2 fields".
    if (items.size() != fields.size())
      return "invalid length " + std::to_string(items.size()) + ", expected a record " + std::string(record) + " of " +
             std::to_string(fields.size()) + " fields";
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (auto err = field_value(fields[i], items[i], out[i])) return err;
    return std::nullopt;
  }
  if (!value.is_object()) return Args::invalid_type(value, "a record " + std::string(record));
  // Only the listed fields are looked up, so other keys pass unchecked; a field present twice is
  // refused rather than one copy being picked.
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

Result<SaveRequest> CommandArgs::save_request(std::string_view key) {
  auto v = required(key);
  if (!v) return error_of(v);
  std::array<std::string, 2> f;
  // The order of kSaveRequestFields decides which slot holds which text, so f[0] is the suggested
  // name and f[1] the base64 bytes.
  if (auto err = text_record(**v, "SaveRequest", kSaveRequestFields, f)) return fail(key, *err);
  return SaveRequest{std::move(f[0]), std::move(f[1])};
}

Result<std::vector<RecentDocumentEntry>> CommandArgs::recent_entries(std::string_view key) {
  auto v = required(key);
  if (!v) return error_of(v);
  if (!(*v)->is_array()) return wrong_type(key, **v, "an array of RecentDocumentEntry");
  auto& items = (*v)->get_ref<Json::array_t&>();
  std::vector<RecentDocumentEntry> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::array<std::string, 2> f;
    // The first bad element ends decoding, and its index is put in front, e.g. "element 2: missing
    // field `title`".
    if (auto err = text_record(items[i], "RecentDocumentEntry", kRecentEntryFields, f))
      return fail(key, "element " + std::to_string(i) + ": " + *err);
    out.push_back({std::move(f[0]), std::move(f[1])});
  }
  return out;
}

Result<platform::WindowPtr> calling_window(platform::App& app, const platform::CommandCall& call,
                                           std::string_view command) {
  auto window = app.window(call.window_label);
  // A missing window and a window that is not a web view give different texts, both naming the
  // command and the label.
  if (!window)
    return make_error("command `" + std::string(command) + "`: the calling window `" + call.window_label +
                      "` does not exist");
  if (!window->is_webview_window())
    return make_error("command `" + std::string(command) + "`: the calling window `" + call.window_label +
                      "` is not a web-view window");
  return window;
}

}  // namespace pexora::shell
