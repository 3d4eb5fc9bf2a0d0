// The open panel. Each chosen path becomes readable by the file-system operations
// before the page hears the answer.
#include <filesystem>

#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

namespace {

// An absent or null option gives no filters. Any malformed entry refuses the whole option with one
// message; for example, an extension of 7 in {"name":"Images","extensions":["png",7]} refuses it.
Result<std::vector<FileFilter>> filters_of(Operation& op, const Json& options) {
  std::vector<FileFilter> out;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return out;
  const Error bad = op.fail("option `filters` must be a list of {name, extensions}");
  if (!it->is_array()) return bad;
  for (const auto& f : *it) {
    if (!f.is_object()) return bad;
    FileFilter filter;
    auto name = f.find("name");
    if (name == f.end() || !name->is_string()) return bad;
    filter.name = name->get<std::string>();
    auto ext = f.find("extensions");
    if (ext == f.end() || !ext->is_array()) return bad;
    for (const auto& e : *ext) {
      if (!e.is_string()) return bad;
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// The open panel's options, read in the order the page has always seen them refused.
Result<OpenPanel> open_panel(Operation& op, const Json& options, bool& recursive) {
  // Options are checked one at a time, so the first bad one is the one reported.
  OpenPanel panel;
  auto title = option_text(op, options, "title");
  if (!title) return error_of(title);
  panel.title = std::move(*title);
  auto filters = filters_of(op, options);
  if (!filters) return error_of(filters);
  panel.filters = std::move(*filters);
  auto multiple = option_bool(op, options, "multiple");
  if (!multiple) return error_of(multiple);
  panel.multiple = multiple->value_or(false);
  auto directory = option_bool(op, options, "directory");
  if (!directory) return error_of(directory);
  panel.directory = directory->value_or(false);
  auto default_path = option_text(op, options, "defaultPath");
  if (!default_path) return error_of(default_path);
  panel.default_path = std::move(*default_path);
  auto recurse = option_bool(op, options, "recursive");
  if (!recurse) return error_of(recurse);
  // Passed back through the out parameter, since the panel itself has no place for it.
  recursive = recurse->value_or(false);
  // The calling window becomes the panel's parent.
  panel.parent_label = op.call.window_label;
  return panel;
}

}  // namespace

void add_dialog_operations(OperationTable& t) {
  t[ops::kDialogOpen] = [](Operation& op) -> Status {
    // The options may come wrapped as {"options": {...}} or as the arguments themselves.
    const Json* wrapped = op.get("options");
    if (wrapped && !wrapped->is_object()) return op.fail("argument `options` must be an object");
    static const Json kNone = Json::object();
    const Json& options =
        wrapped ? *wrapped : (std::get<Json>(op.call.payload).is_object() ? std::get<Json>(op.call.payload) : kNone);
    bool recursive = false;
    auto panel = open_panel(op, options, recursive);
    if (!panel) return error_of(panel);
    const bool multiple = panel->multiple;
    // Scope and reply are captured by value, so the callback holds its own copies.
    auto scope = op.facilities.fs_scope();
    auto reply = op.call.reply;
    op.app.show_open_panel(std::move(*panel), [scope, reply, recursive, multiple](Result<std::vector<std::string>> r) {
      if (!r) return reply.reject("dialog:open: " + r.error());
      auto& paths = r.value();
      // No paths chosen resolves to null.
      if (paths.empty()) return reply.resolve(nullptr);
      for (const auto& path : paths) {
        std::error_code ec;
        // A path whose check fails counts as no folder, so it is allowed without recursion.
        const bool folder = std::filesystem::is_directory(path, ec);
        scope->allow(path, folder && recursive);
      }
      // Only a multiple choice answers with the list; otherwise just the first path is sent.
      if (multiple) return reply.resolve(Json(paths));
      reply.resolve(paths.front());
    });
    return {};
  };
}

}  // namespace pexora::platform
