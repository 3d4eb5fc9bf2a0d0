// The open panel. Each chosen path becomes readable by the file-system operations
// before the page hears the answer.
#include <filesystem>

#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

namespace {

std::vector<FileFilter> filters_of(Operation& op, const Json& options) {
  std::vector<FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return out;
  auto bad = [&op]() { op.fail("option `filters` must be a list of {name, extensions}"); };
  if (!it->is_array()) bad();
  for (const auto& f : *it) {
    if (!f.is_object()) bad();
    FileFilter filter;
    auto name = f.find("name");
    if (name == f.end() || !name->is_string()) bad();
    filter.name = name->get<std::string>();
    auto ext = f.find("extensions");
    if (ext == f.end() || !ext->is_array()) bad();
    for (const auto& e : *ext) {
      if (!e.is_string()) bad();
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

template <class T>
std::optional<T> option(Operation& op, const Json& options, std::string_view key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) op.fail("option `" + std::string(key) + "` must be a boolean");
  } else {
    if (!it->is_string()) op.fail("option `" + std::string(key) + "` must be a string");
  }
  return it->get<T>();
}

}  // namespace

void add_dialog_operations(OperationTable& t) {
  t[ops::kDialogOpen] = [](Operation& op) {
    // The options may come wrapped as {"options": {...}} or as the arguments themselves.
    const Json* wrapped = op.get("options");
    if (wrapped && !wrapped->is_object()) op.fail("argument `options` must be an object");
    static const Json kNone = Json::object();
    const Json& options =
        wrapped ? *wrapped : (std::get<Json>(op.call.payload).is_object() ? std::get<Json>(op.call.payload) : kNone);
    OpenPanel panel;
    panel.title = option<std::string>(op, options, "title");
    panel.filters = filters_of(op, options);
    panel.multiple = option<bool>(op, options, "multiple").value_or(false);
    panel.directory = option<bool>(op, options, "directory").value_or(false);
    panel.default_path = option<std::string>(op, options, "defaultPath");
    panel.parent_label = op.call.window_label;
    const bool recursive = option<bool>(op, options, "recursive").value_or(false);
    const bool multiple = panel.multiple;
    auto scope = op.facilities.fs_scope();
    auto reply = op.call.reply;
    op.app.show_open_panel(std::move(panel), [scope, reply, recursive, multiple](Result<std::vector<std::string>> r) {
      if (!r) return reply.reject("dialog:open: " + r.error());
      auto& paths = r.value();
      if (paths.empty()) return reply.resolve(nullptr);
      for (const auto& path : paths) {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        scope->allow(path, folder && recursive);
      }
      if (multiple) return reply.resolve(Json(paths));
      reply.resolve(paths.front());
    });
  };
}

}  // namespace pexora::platform
