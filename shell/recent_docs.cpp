#include "shell/recent_docs.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include "platform/utf8.hpp"
#include "shell/app_handle.hpp"
#include "shell/close_handshake.hpp"
#include "shell/unicode_text.hpp"

namespace pexora::shell {

using platform::App;
using platform::DockMenu;
using platform::DockMenuItem;

namespace {

constexpr std::size_t kMaxEntries = 6;
constexpr std::size_t kMaxTitle = 80;

// The launcher menu's process-wide cells.
std::atomic<App*> dock_app_handle{nullptr};
std::mutex dock_ids_mu;  // guards dock_recent_ids
std::vector<std::string> dock_recent_ids;

std::string clean_title(const std::string& raw) {
  std::string title = trim_unicode_white_space(raw);
  if (title.empty()) return "未命名文档";
  std::u32string cps = platform::decode_utf8(title);
  if (cps.size() <= kMaxTitle) return title;
  cps.resize(kMaxTitle - 1);
  return platform::encode_utf8(cps) + "…";
}

std::string without_nul(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

DockMenuItem item(std::string title, std::string selector, platform::DockItemAction action, bool enabled = true,
                  std::optional<std::int64_t> tag = std::nullopt) {
  DockMenuItem it;
  it.title = without_nul(std::move(title));
  it.selector = std::move(selector);
  it.action = std::move(action);
  it.enabled = enabled;
  it.tag = tag;
  return it;
}

void open_recent(App& app, const DockMenuItem& sender) {
  if (!sender.tag || *sender.tag < 0) return;
  std::string id;
  {
    std::lock_guard lock(dock_ids_mu);
    if (static_cast<std::uint64_t>(*sender.tag) >= dock_recent_ids.size()) return;
    id = dock_recent_ids[static_cast<std::size_t>(*sender.tag)];
  }
  show_main_window(app);
  emit_dock_action(app, "open-recent", id);
}

}  // namespace

std::vector<RecentDocumentEntry> clean_recent_documents(const std::vector<RecentDocumentEntry>& entries) {
  std::vector<RecentDocumentEntry> out;
  std::set<std::string> taken;
  for (const auto& entry : entries) {
    std::string id = trim_unicode_white_space(entry.id);
    if (id.empty() || !taken.insert(id).second) continue;
    out.push_back({std::move(id), clean_title(entry.title)});
    if (out.size() == kMaxEntries) break;
  }
  return out;
}

void sync_recent_documents(App& app, const std::vector<RecentDocumentEntry>& entries) {
  auto cleaned = clean_recent_documents(entries);
  auto store = app.state().get<RecentDocumentsStore>();
  if (!store) return;
  std::lock_guard lock(store->mu);
  store->entries = std::move(cleaned);
}

DockMenu build_dock_menu(App& app) {
  DockMenu menu;
  menu.items.push_back(item("新建文档", "dockNewDocument:", [&app](const DockMenuItem&) {
    show_main_window(app);
    emit_dock_action(app, "new-document", std::nullopt);
  }));
  menu.items.push_back(item("返回首页", "dockOpenHome:", [&app](const DockMenuItem&) {
    show_main_window(app);
    emit_dock_action(app, "home", std::nullopt);
  }));

  std::vector<RecentDocumentEntry> entries;
  if (auto store = app.state().get<RecentDocumentsStore>()) {
    std::lock_guard lock(store->mu);
    entries = store->entries;
  }
  // The store's lock is released before the id list's lock is taken.
  std::vector<std::string> ids;
  if (!entries.empty()) {
    DockMenuItem separator;
    separator.separator = true;
    menu.items.push_back(std::move(separator));
    menu.items.push_back(item("最近打开", "", nullptr, false));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      menu.items.push_back(item(
          entries[i].title, "dockOpenRecent:", [&app](const DockMenuItem& sender) { open_recent(app, sender); }, true,
          static_cast<std::int64_t>(i)));
      ids.push_back(entries[i].id);
    }
  }
  std::lock_guard lock(dock_ids_mu);
  dock_recent_ids = std::move(ids);
  return menu;
}

std::optional<DockMenu> application_dock_menu() {
  App* app = app_handle();
  if (!app) return std::nullopt;
  App* expected = nullptr;
  dock_app_handle.compare_exchange_strong(expected, app);
  return build_dock_menu(*dock_app_handle.load());
}

void emit_dock_action(App& app, std::string_view kind, const std::optional<std::string>& document_id) {
  Json payload = Json::object();
  payload["kind"] = std::string(kind);
  if (document_id) payload["documentId"] = *document_id;
  app.emit("pexora://dock-action", payload);
}

}  // namespace pexora::shell
