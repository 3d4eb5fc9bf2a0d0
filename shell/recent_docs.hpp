#pragma once
// Recent documents and the launcher menu built from them.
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
  std::mutex mu;                             // guards entries
  std::vector<RecentDocumentEntry> entries;  // at most 6
};

// Cleans the page's list (trim, skip blank and repeated ids, titles) and replaces the store's.
void sync_recent_documents(platform::App& app, const std::vector<RecentDocumentEntry>& entries);
std::vector<RecentDocumentEntry> clean_recent_documents(const std::vector<RecentDocumentEntry>& entries);

// The delegate's launcher-menu method; nullopt when the application is not ready.
std::optional<platform::DockMenu> application_dock_menu();
// The launcher menu for `app`, whose items act on it; replaces the recent-item ids.
platform::DockMenu build_dock_menu(platform::App& app);

// {kind, documentId} on "pexora://dock-action".
void emit_dock_action(platform::App& app, std::string_view kind, const std::optional<std::string>& document_id);

}  // namespace pexora::shell
