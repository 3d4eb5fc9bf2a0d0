/*
 * Keeps the page's recent-document list in a RecentDocumentsStore held in the app state and builds
 * the launcher menu from it. sync_recent_documents cleans the list and stores it. build_dock_menu
 * copies the entries and numbers each recent item by its index, recording the ids in menu_ids in
 * the same order. When a recent item is chosen, open_recent maps its tag back through menu_ids.
 * Each launcher action rebuilds the menu and runs its matching item, and every path ends in
 * emit_dock_action. The store's mutex guards both lists across these calls.
 */
#include "shell/recent_docs.hpp"

#include <algorithm>
#include <set>

#include "platform/utf8.hpp"
#include "shell/close_handshake.hpp"
#include "shell/unicode_text.hpp"

namespace pexora::shell {

using platform::App;

namespace {

constexpr std::size_t kMaxEntries = 6;
constexpr std::size_t kMaxTitle = 80;

constexpr const char* kNewDocument = "dock-new-document";
constexpr const char* kHome = "dock-home";
constexpr const char* kOpenRecent = "dock-open-recent";

// Only the title's first code points are looked at: one of megabytes costs what a short
// one does.
std::string clean_title(std::string_view raw) {
  // At most kMaxTitle code points are read and the first 79 are kept in head. A title of 80 code
  // points or fewer is consumed whole and returned trimmed; a longer one becomes those 79 plus
  // "…", which is 80 in all.
  const std::string_view title = trim_unicode_white_space(raw);
  // A blank or all-white-space title shows as a fixed placeholder name.
  if (title.empty()) return "未命名文档";
  std::string head;
  std::size_t i = 0;
  for (std::size_t count = 0; i < title.size() && count < kMaxTitle; ++count) {
    const auto step = platform::next_utf8(title, i);
    if (count + 1 < kMaxTitle) platform::append_utf8(head, step.code_point);
    i += step.length;
  }
  if (i == title.size()) return std::string(title);
  return head + "…";
}

std::string without_nul(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

DockMenuItem item(std::string title, std::string launcher_action, DockItemAction action, bool enabled = true,
                  std::optional<std::int64_t> tag = std::nullopt) {
  DockMenuItem it;
  it.title = without_nul(std::move(title));
  it.launcher_action = std::move(launcher_action);
  it.action = std::move(action);
  it.enabled = enabled;
  it.tag = tag;
  return it;
}

void open_recent(App& app, const DockMenuItem& sender) {
  // The tag is the item's index in the menu built last; a missing or negative tag, or one at or
  // past the size of menu_ids, does nothing.
  if (!sender.tag || *sender.tag < 0) return;
  RecentDocumentsStore& store = app.state().need<RecentDocumentsStore>();
  std::string id;
  {
    std::lock_guard lock(store.mu);
    if (static_cast<std::uint64_t>(*sender.tag) >= store.menu_ids.size()) return;
    // The id is copied under the lock, so a rebuild that replaces menu_ids afterwards cannot
    // change what is emitted.
    id = store.menu_ids[static_cast<std::size_t>(*sender.tag)];
  }
  app.state().need<CloseHandshake>().show_main_window();
  emit_dock_action(app, "open-recent", id);
}

}  // namespace

std::vector<RecentDocumentEntry> clean_recent_documents(const std::vector<RecentDocumentEntry>& entries) {
  std::vector<RecentDocumentEntry> out;
  std::set<std::string> taken;
  for (const auto& entry : entries) {
    std::string id(trim_unicode_white_space(entry.id));
    // Duplicates are judged after trimming, so " a" and "a" count as one, and the first occurrence
    // keeps its title.
    if (id.empty() || !taken.insert(id).second) continue;
    out.push_back({std::move(id), clean_title(entry.title)});
    if (out.size() == kMaxEntries) break;
  }
  return out;
}

void sync_recent_documents(App& app, const std::vector<RecentDocumentEntry>& entries) {
  auto cleaned = clean_recent_documents(entries);
  RecentDocumentsStore& store = app.state().need<RecentDocumentsStore>();
  std::lock_guard lock(store.mu);
  store.entries = std::move(cleaned);
}

DockMenu build_dock_menu(App& app) {
  DockMenu menu;
  menu.items.push_back(item("新建文档", kNewDocument, [&app](const DockMenuItem&) {
    app.state().need<CloseHandshake>().show_main_window();
    emit_dock_action(app, "new-document", std::nullopt);
  }));
  menu.items.push_back(item("返回首页", kHome, [&app](const DockMenuItem&) {
    app.state().need<CloseHandshake>().show_main_window();
    emit_dock_action(app, "home", std::nullopt);
  }));

  // The entries are copied under the lock and the lock is released while items are built. It is
  // then taken again to store ids, which leaves menu_ids parallel to the recent items' tags 0, 1,
  // 2….
  RecentDocumentsStore& store = app.state().need<RecentDocumentsStore>();
  std::vector<RecentDocumentEntry> entries;
  {
    std::lock_guard lock(store.mu);
    entries = store.entries;
  }
  std::vector<std::string> ids;
  // With no entries, neither the separator nor the heading is added, and menu_ids is emptied.
  if (!entries.empty()) {
    DockMenuItem separator;
    separator.separator = true;
    menu.items.push_back(std::move(separator));
    // The heading has no launcher action and no callback and is disabled, so choosing it does
    // nothing.
    menu.items.push_back(item("最近打开", "", nullptr, false));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      menu.items.push_back(item(
          entries[i].title, kOpenRecent, [&app](const DockMenuItem& sender) { open_recent(app, sender); }, true,
          static_cast<std::int64_t>(i)));
      ids.push_back(entries[i].id);
    }
  }
  {
    std::lock_guard lock(store.mu);
    store.menu_ids = std::move(ids);
  }
  return menu;
}

void add_dock_launcher_actions(App& app, const std::function<bool()>& ready) {
  for (const char* name : {kNewDocument, kHome, kOpenRecent}) {
    const bool indexed = name == kOpenRecent;
    app.add_launcher_action(name, indexed, [&app, ready, name](std::optional<std::int64_t> index) {
      if (!ready()) return;
      const DockMenu menu = build_dock_menu(app);
      for (const auto& item : menu.items) {
        if (!item.enabled || item.separator || item.launcher_action != name || !item.action) continue;
        // With an index, only the recent item whose tag equals it runs. Without one, the first
        // enabled item bound to this action runs; for "dock-open-recent" that is the first recent
        // document.
        if (index && item.tag != index) continue;
        item.action(item);
        return;
      }
    });
  }
}

// Payload example: {"kind":"open-recent","documentId":"x"}; "home" and "new-document" carry no
// documentId.
void emit_dock_action(App& app, std::string_view kind, const std::optional<std::string>& document_id) {
  Json payload = Json::object();
  payload["kind"] = std::string(kind);
  if (document_id) payload["documentId"] = *document_id;
  // A launcher action may be what started the application: it waits for the page.
  app.emit_when_heard("pexora://dock-action", payload);
}

}  // namespace pexora::shell
