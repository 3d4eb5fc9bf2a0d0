#pragma once
// The framework's own operations ("facility:operation"), run on the main thread once
// the capability decision has granted them. Built only on the App and Window
// interfaces, so they behave alike on every backend.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/app.hpp"
#include "platform/args.hpp"
#include "platform/core/facilities/fs_scope.hpp"
#include "platform/ipc_router.hpp"

namespace pexora::platform {

// One granted call: its arguments, read in the operation wording, and its answer. A
// handler answers through the reply and returns what refused the call, if anything.
class Operation : public Args {
 public:
  Operation(App& app, CommandCall& call, Facilities& facilities);

  App& app;
  CommandCall& call;
  Facilities& facilities;

  // The value of `key`; nothing when absent or null.
  const Json* get(std::string_view key);
  // The window named by the optional "label" argument, else the caller's.
  Result<WindowPtr> window();
  // Resolves the call with `value`: a handler's last word when it answers at once.
  Status answer(Json value);
  // A failed platform call, worded as this operation's refusal.
  Status checked(const Status& st) const;
};

using OperationFn = std::function<Status(Operation&)>;
using OperationTable = std::unordered_map<std::string_view, OperationFn>;

// Options inside an argument object ("option `key` must be …"); absent and null alike
// mean "not given".
Result<std::optional<std::string>> option_text(Operation& op, const Json& options, std::string_view key);
Result<std::optional<bool>> option_bool(Operation& op, const Json& options, std::string_view key);

// Menus and menu items the page holds through numeric handles (rids).
class MenuResources {
 public:
  struct Entry {
    std::shared_ptr<Menu> menu;      // a menu, or
    std::shared_ptr<MenuItem> item;  // an item (submenus included)
  };
  std::uint32_t add(Entry entry);
  std::optional<Entry> get(std::uint32_t rid) const;
  // The handle of an item already in the table, or a new one.
  std::uint32_t rid_of(const std::shared_ptr<MenuItem>& item);
  bool close(std::uint32_t rid);
  std::string next_id();

 private:
  mutable std::mutex mu_;
  std::uint32_t next_rid_ = 1;
  std::uint64_t next_id_ = 1;
  std::map<std::uint32_t, Entry> entries_;
  std::map<const void*, std::uint32_t> by_object_;
};

// Listeners the pages registered through the event facility.
class EventListeners {
 public:
  std::uint32_t add(std::string webview, std::string event);
  bool remove(std::string_view event, std::uint32_t id);
  // The web views with a listener for `event`, each once.
  std::vector<std::string> webviews_for(std::string_view event) const;
  void drop_webview(std::string_view webview);
  // An event nobody listened to yet; the last one of each name waits for a listener.
  void hold(std::string event, Json payload);
  std::optional<Json> take_held(std::string_view event);

 private:
  struct Listener {
    std::string webview;
    std::string event;
  };
  mutable std::mutex mu_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Listener> listeners_;
  std::map<std::string, Json, std::less<>> held_;
};

class Facilities {
 public:
  explicit Facilities(AppInfo info);
  // Runs the operation; answers false when no operation carries the call's name.
  bool run(App& app, CommandCall& call);

  const AppInfo& info() const { return info_; }
  const std::shared_ptr<FsScope>& fs_scope() const { return scope_; }
  MenuResources& menus() { return menus_; }
  EventListeners& listeners() { return listeners_; }
  const EventListeners& listeners() const { return listeners_; }

 private:
  AppInfo info_;
  std::shared_ptr<FsScope> scope_ = std::make_shared<FsScope>();
  MenuResources menus_;
  EventListeners listeners_;
  OperationTable table_;
};

// Each facility adds its operations to the table.
void add_app_operations(OperationTable& table);
void add_event_operations(OperationTable& table);
void add_window_operations(OperationTable& table);
void add_menu_operations(OperationTable& table);
void add_dialog_operations(OperationTable& table);
void add_fs_operations(OperationTable& table);

// JSON forms shared by several operations.
Json position_json(PhysicalPosition p);
Json size_json(PhysicalSize s);
Json monitor_json(const Monitor& m);

}  // namespace pexora::platform
