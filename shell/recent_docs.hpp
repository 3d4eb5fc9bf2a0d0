#pragma once
// Recent documents and the launcher menu built from them.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace pexora::shell {

struct RecentDocumentEntry {
  std::string id;
  std::string title;
};

class RecentDocumentsStore {
 public:
  std::mutex mu;                             // guards entries and menu_ids
  std::vector<RecentDocumentEntry> entries;  // at most 6
  std::vector<std::string> menu_ids;         // behind the recent items of the menu built last, by tag
};

struct DockMenuItem;
using DockItemAction = std::function<void(const DockMenuItem& sender)>;

// One entry of the launcher menu. Items without a launcher action (headings,
// separators) do nothing when chosen.
struct DockMenuItem {
  std::string title;
  std::string launcher_action;  // "dock-new-document", "dock-home", "dock-open-recent" or empty
  DockItemAction action;        // empty when no launcher action
  bool enabled = true;
  std::optional<std::int64_t> tag;
  bool separator = false;
};

struct DockMenu {
  std::vector<DockMenuItem> items;
};

// Cleans the page's list (trim, skip blank and repeated ids, titles) and replaces the store's.
void sync_recent_documents(platform::App& app, const std::vector<RecentDocumentEntry>& entries);
std::vector<RecentDocumentEntry> clean_recent_documents(const std::vector<RecentDocumentEntry>& entries);

// The launcher menu for `app`, whose items act on it; replaces the recent-item ids.
DockMenu build_dock_menu(platform::App& app);
// Adds the launcher's actions to `app`. Each builds the menu and runs the enabled item
// bound to it (an index picks the item of that tag); nothing while `ready` answers false.
void add_dock_launcher_actions(platform::App& app, const std::function<bool()>& ready);

// {kind, documentId} on "pexora://dock-action".
void emit_dock_action(platform::App& app, std::string_view kind, const std::optional<std::string>& document_id);

}  // namespace pexora::shell
