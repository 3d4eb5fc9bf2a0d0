// Menus the page builds and holds through handles, and their installation.
#include <algorithm>

#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"
#include "platform/utf8.hpp"

namespace pexora::platform {

// Both maps change under one lock. by_object_ is keyed by the menu or item pointer so rid_of can
// find an existing handle. Adding the same object twice points by_object_ at the newer rid, while
// the older rid stays in entries_.
std::uint32_t MenuResources::add(Entry entry) {
  std::lock_guard lock(mu_);
  const auto rid = next_rid_++;
  // An entry holds a menu or an item; when both are set, the menu is the key.
  const void* object = entry.menu ? static_cast<const void*>(entry.menu.get()) : entry.item.get();
  by_object_[object] = rid;
  entries_.emplace(rid, std::move(entry));
  return rid;
}

std::optional<MenuResources::Entry> MenuResources::get(std::uint32_t rid) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return std::nullopt;
  // Returns a copy of the entry; its shared pointers keep the menu or item alive even if the
  // handle is closed afterwards.
  return it->second;
}

std::uint32_t MenuResources::rid_of(const std::shared_ptr<MenuItem>& item) {
  {
    std::lock_guard lock(mu_);
    auto it = by_object_.find(item.get());
    if (it != by_object_.end()) return it->second;
  }
  // add takes the mutex itself, so the lookup's lock must end before this call.
  return add({nullptr, item});
}

bool MenuResources::close(std::uint32_t rid) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return false;
  // The key is derived exactly as add derived it, so the matching by_object_ entry is the one
  // erased.
  const void* object = it->second.menu ? static_cast<const void*>(it->second.menu.get()) : it->second.item.get();
  by_object_.erase(object);
  entries_.erase(it);
  return true;
}

std::string MenuResources::next_id() {
  std::lock_guard lock(mu_);
  // Ids count up from 1 across every menu and item: pexora-menu-1, pexora-menu-2, and so on.
  return "pexora-menu-" + std::to_string(next_id_++);
}

namespace {

using Kind = MenuItem::Kind;

std::string menu_text(std::string text) {
  // Keeps only the prefix utf8_prefix yields for kMenuTextLimit, dropping the rest in place.
  text.resize(utf8_prefix(text, kMenuTextLimit).size());
  return text;
}

// Names accepted for a predefined item and the action each one maps to; Fullscreen and Maximize
// map to actions with other names. Separator is handled in predefined_item before this table is
// searched.
const std::pair<std::string_view, StandardAction> kPredefined[] = {
    {"About", StandardAction::About},         {"Services", StandardAction::Services},
    {"Hide", StandardAction::Hide},           {"HideOthers", StandardAction::HideOthers},
    {"ShowAll", StandardAction::ShowAll},     {"CloseWindow", StandardAction::CloseWindow},
    {"Quit", StandardAction::Quit},           {"Undo", StandardAction::Undo},
    {"Redo", StandardAction::Redo},           {"Cut", StandardAction::Cut},
    {"Copy", StandardAction::Copy},           {"Paste", StandardAction::Paste},
    {"SelectAll", StandardAction::SelectAll}, {"Fullscreen", StandardAction::ToggleFullScreen},
    {"Minimize", StandardAction::Minimize},   {"Maximize", StandardAction::Zoom},
};

std::string_view kind_name(const MenuItem& item) {
  switch (item.kind) {
    case Kind::Normal:
      return "MenuItem";
    case Kind::Check:
      return "Check";
    case Kind::Icon:
      return "Icon";
    case Kind::Submenu:
      return "Submenu";
    // Every other kind, Separator and Standard included, reports Predefined.
    default:
      return "Predefined";
  }
}

Result<std::uint32_t> rid_arg(Operation& op, const Json& v) {
  // Only unsigned JSON integers from 1 to UINT32_MAX pass; negative numbers, fractions and strings
  // fail. No handle is 0, because next_rid_ starts at 1.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 || v.get<std::uint64_t>() > UINT32_MAX)
    return op.fail("a resource handle must be a positive integer");
  return v.get<std::uint32_t>();
}

Result<MenuResources::Entry> resource(Operation& op, const Json& handle) {
  auto rid = rid_arg(op, handle);
  if (!rid) return error_of(rid);
  auto entry = op.facilities.menus().get(*rid);
  // A handle that was closed, or never issued, fails here.
  if (!entry) return op.fail("resource " + std::to_string(*rid) + " not found");
  return *entry;
}

Result<MenuResources::Entry> resource(Operation& op) {
  auto v = op.required("rid");
  // Fails through required when rid is not given.
  if (!v) return error_of(v);
  return resource(op, **v);
}

Result<std::shared_ptr<MenuItem>> item_resource(Operation& op) {
  auto entry = resource(op);
  if (!entry) return error_of(entry);
  // Operations on a single item refuse a handle that names a whole menu.
  if (!entry->item) return op.fail("resource is a menu, not a menu item");
  return entry->item;
}

using ItemList = std::vector<std::shared_ptr<MenuItem>>;

// The list a menu or a submenu holds.
Result<ItemList*> children(Operation& op, const MenuResources::Entry& entry) {
  // A Menu's items or a Submenu's children; the pointer lets callers edit the list in place.
  if (entry.menu) return &entry.menu->items;
  if (entry.item->kind != Kind::Submenu) return op.fail("resource is not a menu or a submenu");
  return &entry.item->children;
}

Json describe(Operation& op, const std::shared_ptr<MenuItem>& item) {
  Json out = Json::object();
  // rid_of gives an item that has no handle yet, such as a child of the default menu, a fresh one,
  // so every described item can be named later.
  out["rid"] = op.facilities.menus().rid_of(item);
  out["kind"] = kind_name(*item);
  out["id"] = item->id;
  return out;
}

// The handle inside an item argument: a handle, [handle, kind] or {"rid": handle}.
const Json* handle_of(const Json& v) {
  // For [handle, kind] only the first element counts. Anything else, a bare number included, is
  // taken as the handle itself and checked by rid_arg.
  if (v.is_array() && !v.empty()) return &v[0];
  if (v.is_object() && v.contains("rid")) return &*v.find("rid");
  return &v;
}

Result<std::shared_ptr<MenuItem>> create_item(Operation& op, const Json& options, std::string_view kind);

// Item arguments: a handle, [handle, kind], {"rid": handle}, or the options of a new item
// (with its "kind").
Result<ItemList> items_arg(Operation& op, const Json* list) {
  ItemList out;
  if (!list) return out;
  if (!list->is_array()) return op.fail("argument `items` must be an array");
  for (const auto& v : *list) {
    // These tests match handle_of's three shapes; an object without rid is read as the options of
    // a new item.
    if (v.is_number() || (v.is_array() && !v.empty()) || (v.is_object() && v.contains("rid"))) {
      auto entry = resource(op, *handle_of(v));
      if (!entry) return error_of(entry);
      if (!entry->item) return op.fail("a menu cannot be an item of another menu");
      out.push_back(entry->item);
    } else if (v.is_object()) {
      auto k = v.find("kind");
      // A missing or non-text kind means a plain MenuItem.
      std::string kind = k != v.end() && k->is_string() ? k->get<std::string>() : "MenuItem";
      auto item = create_item(op, v, kind);
      if (!item) return error_of(item);
      // The new item gets its handle now, so the page can name it in later calls.
      op.facilities.menus().rid_of(*item);
      out.push_back(std::move(*item));
    } else {
      return op.fail("an item must be a handle or the options of a new item");
    }
  }
  return out;
}

// The "id" option, else a fresh id; a fresh id is drawn either way, so the ids the page
// sees do not depend on which items named their own.
Result<std::string> id_option(Operation& op, const Json& options) {
  auto id = option_text(op, options, "id");
  if (!id) return error_of(id);
  auto fresh = op.facilities.menus().next_id();
  // The fresh id is drawn before value_or so the counter advances even for a named item. With the
  // counter at 1, item A with id "x" and unnamed item B get "x" and pexora-menu-2.
  return id->value_or(std::move(fresh));
}

Status predefined_item(Operation& op, const Json& options, MenuItem& item) {
  auto it = options.find("item");
  if (it == options.end()) return op.fail("a predefined item needs option `item`");
  std::string name;
  const Json* about = nullptr;
  if (it->is_string()) {
    name = it->get<std::string>();
  } else if (it->is_object() && it->size() == 1) {
    name = it->begin().key();
    about = &it->begin().value();
  } else {
    return op.fail("option `item` must name a predefined item");
  }
  // Separator becomes its own kind and reads no about options.
  if (name == "Separator") {
    item.kind = Kind::Separator;
    return {};
  }
  auto found =
      std::find_if(std::begin(kPredefined), std::end(kPredefined), [&](const auto& p) { return p.first == name; });
  if (found == std::end(kPredefined)) return op.fail("unknown predefined item `" + name + "`");
  item.kind = Kind::Standard;
  item.action = found->second;
  // Explicit about options apply to any predefined action, each field falling back to the app's
  // name or version. Without them, only About gets the app's name and version.
  if (about && about->is_object()) {
    auto about_name = option_text(op, *about, "name");
    if (!about_name) return error_of(about_name);
    item.about.name = about_name->value_or(op.facilities.info().name);
    auto version = option_text(op, *about, "version");
    if (!version) return error_of(version);
    item.about.version = version->value_or(op.facilities.info().version);
  } else if (item.action == StandardAction::About) {
    item.about = {op.facilities.info().name, op.facilities.info().version};
  }
  return {};
}

// Options are read in a fixed order and the first bad one fails the whole item. Once the id is
// read, a fresh id has been drawn, so a later failure still advances the id counter.
Result<std::shared_ptr<MenuItem>> create_item(Operation& op, const Json& options, std::string_view kind) {
  auto item = std::make_shared<MenuItem>();
  auto id = id_option(op, options);
  if (!id) return error_of(id);
  item->id = std::move(*id);
  auto text = option_text(op, options, "text");
  if (!text) return error_of(text);
  // A missing text gives an empty label.
  item->text = menu_text(text->value_or(""));
  auto enabled = option_bool(op, options, "enabled");
  if (!enabled) return error_of(enabled);
  item->enabled = enabled->value_or(true);
  auto accelerator = option_text(op, options, "accelerator");
  if (!accelerator) return error_of(accelerator);
  // A missing accelerator is kept as no accelerator.
  item->accelerator = std::move(*accelerator);
  if (kind == "MenuItem") {
    item->kind = Kind::Normal;
  } else if (kind == "Check") {
    item->kind = Kind::Check;
    auto checked = option_bool(op, options, "checked");
    if (!checked) return error_of(checked);
    item->checked = checked->value_or(false);
  } else if (kind == "Icon") {
    item->kind = Kind::Icon;
    auto icon = option_text(op, options, "icon");
    if (!icon) return error_of(icon);
    item->icon = std::move(*icon);
  } else if (kind == "Submenu") {
    item->kind = Kind::Submenu;
    auto it = options.find("items");
    // Nested items go through items_arg, which may create and register further items recursively;
    // without items the submenu starts empty.
    auto children = items_arg(op, it == options.end() ? nullptr : &*it);
    if (!children) return error_of(children);
    item->children = std::move(*children);
  } else if (kind == "Predefined") {
    // predefined_item sets the kind itself, Separator or Standard.
    if (auto st = predefined_item(op, options, *item); !st) return error_of(st);
  } else {
    return op.fail("unknown menu kind `" + std::string(kind) + "`");
  }
  return item;
}

Result<const Json*> options_of(Operation& op) {
  // A static empty object is returned when options is absent or null, so callers can always
  // dereference the result.
  static const Json empty = Json::object();
  const Json* o = op.get("options");
  if (!o) return &empty;
  if (!o->is_object()) return op.fail("argument `options` must be an object");
  return o;
}

std::shared_ptr<MenuItem> standard(StandardAction action) {
  auto item = std::make_shared<MenuItem>();
  item->kind = Kind::Standard;
  item->action = action;
  return item;
}

std::shared_ptr<MenuItem> submenu(std::string text, std::vector<std::shared_ptr<MenuItem>> items,
                                  SubmenuRole role = SubmenuRole::None) {
  auto item = std::make_shared<MenuItem>();
  item->kind = Kind::Submenu;
  item->text = std::move(text);
  item->role = role;
  item->children = std::move(items);
  return item;
}

std::shared_ptr<MenuItem> separator() {
  auto item = std::make_shared<MenuItem>();
  item->kind = Kind::Separator;
  return item;
}

// A menu bar with the usual application, edit and window menus.
std::shared_ptr<Menu> default_menu(Operation& op) {
  auto& info = op.facilities.info();
  auto about = standard(StandardAction::About);
  about->about = {info.name, info.version};
  auto menu = std::make_shared<Menu>();
  // The menu's id is drawn first, then each submenu followed by its children. With the counter at
  // 1: menu 1, app submenu 2, its seven children 3 to 9, Edit 10 with 11 to 17, Window 18 with 19
  // to 22.
  menu->id = op.facilities.menus().next_id();
  auto& m = op.facilities.menus();
  menu->items = {
      submenu(info.name, {about, separator(), standard(StandardAction::Hide), standard(StandardAction::HideOthers),
                          standard(StandardAction::ShowAll), separator(), standard(StandardAction::Quit)}),
      submenu("Edit", {standard(StandardAction::Undo), standard(StandardAction::Redo), separator(),
                       standard(StandardAction::Cut), standard(StandardAction::Copy), standard(StandardAction::Paste),
                       standard(StandardAction::SelectAll)}),
      submenu("Window",
              {standard(StandardAction::Minimize), standard(StandardAction::Zoom), separator(),
               standard(StandardAction::CloseWindow)},
              SubmenuRole::Window),
  };
  for (auto& sub : menu->items) {
    sub->id = m.next_id();
    // Two levels cover every item here, because the default menu holds no deeper submenus.
    for (auto& child : sub->children) child->id = m.next_id();
  }
  // Only the menu itself gets a handle, from the caller; its items get handles when describe
  // reaches them.
  return menu;
}

// The menu named by "rid", or a submenu shown as a menu of its own.
Result<std::shared_ptr<Menu>> menu_resource(Operation& op) {
  auto entry = resource(op);
  if (!entry) return error_of(entry);
  if (entry->menu) return entry->menu;
  if (entry->item->kind != Kind::Submenu) return op.fail("resource is not a menu or a submenu");
  auto menu = std::make_shared<Menu>();
  // The new Menu copies the submenu's vector of child pointers. It shares the item objects, but
  // later inserts or removals in either list do not show in the other.
  menu->id = entry->item->id;
  menu->items = entry->item->children;
  return menu;
}

MenuTouch touch_of(const MenuResources::Entry& entry) {
  if (entry.menu) return {entry.menu.get(), nullptr};
  return {nullptr, entry.item.get()};
}

Status changed(Operation& op, MenuTouch touched, Json answer = nullptr) {
  // The app learns which menu or item changed before the call is answered; the answer defaults to
  // null.
  op.app.menus_changed(touched);
  return op.answer(std::move(answer));
}

// Puts the "items" argument into the menu or submenu named by "rid", at the position
// `where` picks (its end when it picks none). A submenu that holds the target, directly
// or further down, would make the menu contain itself.
template <class Where>
Status add_items(Operation& op, Where where) {
  auto entry = resource(op);
  if (!entry) return error_of(entry);
  auto list = children(op, *entry);
  if (!list) return error_of(list);
  // Items given as options are created, and get handles, here, before where and the cycle check
  // below can refuse the call.
  auto items = items_arg(op, op.get("items"));
  if (!items) return error_of(items);
  Result<std::optional<std::size_t>> at = where(op, **list);
  if (!at) return error_of(at);
  // Only a submenu target can lie inside an item; a top-level Menu is never an item, so it needs
  // no check.
  if (entry->item)
    for (const auto& item : *items)
      if (menu_reaches(*item, entry->item.get()))
        return op.fail("a submenu cannot be put into itself or into a menu below it");
  auto& target = **list;
  // at_end yields no position, so the items go to the end; a position equal to the list's size
  // also appends.
  auto pos = *at ? target.begin() + static_cast<std::ptrdiff_t>(**at) : target.end();
  target.insert(pos, items->begin(), items->end());
  return changed(op, touch_of(*entry));
}

Result<std::optional<std::size_t>> at_end(Operation&, const ItemList&) { return std::optional<std::size_t>(); }
Result<std::optional<std::size_t>> at_start(Operation&, const ItemList&) { return std::optional<std::size_t>(0); }
Result<std::optional<std::size_t>> at_position(Operation& op, const ItemList& list) {
  auto pos = op.integer("position");
  if (!pos) return error_of(pos);
  // Accepts 0 up to the size inclusive: with 3 items, 3 appends and 4 fails.
  if (*pos < 0 || static_cast<std::uint64_t>(*pos) > list.size())
    return op.fail("position " + std::to_string(*pos) + " out of range");
  return std::optional(static_cast<std::size_t>(*pos));
}

Status set_role(Operation& op, SubmenuRole role) {
  auto item = item_resource(op);
  if (!item) return error_of(item);
  // Roles belong to submenus only; other item kinds are refused.
  if ((*item)->kind != Kind::Submenu) return op.fail("resource is not a submenu");
  (*item)->role = role;
  return changed(op, {nullptr, item->get()});
}

// Runs `use` on the item named by "rid", which must be of the kind `kind` (any kind when
// none); `use` answers the call.
template <class Use>
OperationFn on_item(std::optional<Kind> kind, std::string_view refusal, Use use) {
  // kind, refusal and use are captured by value. refusal is a string_view, so it must point at
  // storage that outlives the table, as the literals and kNotCheck here do.
  return [kind, refusal, use](Operation& op) -> Status {
    auto item = item_resource(op);
    if (!item) return error_of(item);
    // An empty kind accepts items of every kind.
    if (kind && (*item)->kind != *kind) return op.fail(refusal);
    return use(op, **item);
  };
}

}  // namespace

void add_menu_operations(OperationTable& t) {
  t[ops::kMenuNew] = [](Operation& op) -> Status {
    auto kind = op.text("kind");
    if (!kind) return error_of(kind);
    auto options = options_of(op);
    if (!options) return error_of(options);
    auto& table = op.facilities.menus();
    // Menu builds a top-level menu; any other kind goes to create_item, which refuses unknown
    // kinds.
    if (*kind == "Menu") {
      auto menu = std::make_shared<Menu>();
      auto id = id_option(op, **options);
      if (!id) return error_of(id);
      menu->id = std::move(*id);
      auto it = (*options)->find("items");
      auto items = items_arg(op, it == (*options)->end() ? nullptr : &*it);
      if (!items) return error_of(items);
      menu->items = std::move(*items);
      // The menu is registered only after its items were built; items given as options already got
      // handles in items_arg.
      auto rid = table.add({menu, nullptr});
      return op.answer(Json{{"rid", rid}, {"id", menu->id}});
    }
    auto item = create_item(op, **options, *kind);
    if (!item) return error_of(item);
    // A new item is not yet in the table, so rid_of gives it a fresh handle.
    auto rid = table.rid_of(*item);
    return op.answer(Json{{"rid", rid}, {"id", (*item)->id}});
  };
  t[ops::kMenuCreateDefault] = [](Operation& op) {
    auto menu = default_menu(op);
    // The default menu is registered as a new resource on each call, with fresh ids each time.
    auto rid = op.facilities.menus().add({menu, nullptr});
    return op.answer(Json{{"rid", rid}, {"id", menu->id}});
  };
  t[ops::kMenuAppend] = [](Operation& op) { return add_items(op, at_end); };
  t[ops::kMenuPrepend] = [](Operation& op) { return add_items(op, at_start); };
  t[ops::kMenuInsert] = [](Operation& op) { return add_items(op, at_position); };
  t[ops::kMenuRemove] = [](Operation& op) -> Status {
    auto entry = resource(op);
    if (!entry) return error_of(entry);
    auto list = children(op, *entry);
    if (!list) return error_of(list);
    auto item = op.required("item");
    if (!item) return error_of(item);
    auto target = resource(op, *handle_of(**item));
    if (!target) return error_of(target);
    // The target is compared by pointer, so only that very item object matches, and only its first
    // occurrence in the list is erased.
    auto it = std::find((*list)->begin(), (*list)->end(), target->item);
    if (it == (*list)->end()) return op.fail("the item is not in this menu");
    (*list)->erase(it);
    return changed(op, touch_of(*entry));
  };
  t[ops::kMenuRemoveAt] = [](Operation& op) -> Status {
    auto entry = resource(op);
    if (!entry) return error_of(entry);
    auto list = children(op, *entry);
    if (!list) return error_of(list);
    auto pos = op.integer("position");
    if (!pos) return error_of(pos);
    auto& items = **list;
    // An out-of-range position is no error: the call answers null, nothing changes, and
    // menus_changed is not called.
    if (*pos < 0 || static_cast<std::uint64_t>(*pos) >= items.size()) return op.answer(nullptr);
    auto item = items[static_cast<std::size_t>(*pos)];
    items.erase(items.begin() + *pos);
    // The removed item is described after the erase; describe keeps or issues a handle for it, so
    // the page can still reach it.
    return changed(op, touch_of(*entry), describe(op, item));
  };
  t[ops::kMenuItems] = [](Operation& op) -> Status {
    auto entry = resource(op);
    if (!entry) return error_of(entry);
    auto list = children(op, *entry);
    if (!list) return error_of(list);
    Json out = Json::array();
    // Each child is described with its handle, kind and id, in list order.
    for (const auto& item : **list) out.push_back(describe(op, item));
    return op.answer(std::move(out));
  };
  t[ops::kMenuGet] = [](Operation& op) -> Status {
    auto entry = resource(op);
    if (!entry) return error_of(entry);
    auto list = children(op, *entry);
    if (!list) return error_of(list);
    auto id = op.text("id");
    if (!id) return error_of(id);
    auto found = find_menu_item(**list, *id);
    // Answers null when find_menu_item finds no item with that id.
    return op.answer(found ? describe(op, found) : Json(nullptr));
  };
  t[ops::kMenuPopup] = [](Operation& op) -> Status {
    auto menu = menu_resource(op);
    if (!menu) return error_of(menu);
    auto window = op.window();
    if (!window) return error_of(window);
    std::optional<PhysicalPosition> at;
    if (const Json* p = op.get("at")) {
      // at must be an object with integer x and y; a missing key, a non-integer, or an at that is
      // not an object fails the call.
      auto coordinate = [p](const char* key) -> std::optional<std::int32_t> {
        auto it = p->is_object() ? p->find(key) : p->end();
        if (it == p->end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int32_t>();
      };
      auto x = coordinate("x");
      auto y = coordinate("y");
      if (!x || !y) return op.fail("argument `at` must be {x, y} in whole pixels");
      at = PhysicalPosition{*x, *y};
    }
    // A failing popup becomes this operation's refusal through checked.
    if (auto st = op.checked(op.app.popup_menu((*window)->label(), *menu, at)); !st) return st;
    return op.answer(nullptr);
  };
  t[ops::kMenuSetAsAppMenu] = [](Operation& op) -> Status {
    auto menu = menu_resource(op);
    if (!menu) return error_of(menu);
    if (auto st = op.checked(op.app.set_app_menu(*menu)); !st) return st;
    // When the handle named a submenu, menu is the new Menu built by menu_resource, so that object
    // is the one reported as touched.
    return changed(op, {menu->get(), nullptr});
  };
  t[ops::kMenuSetAsWindowMenu] = [](Operation& op) -> Status {
    auto menu = menu_resource(op);
    if (!menu) return error_of(menu);
    auto window = op.window();
    if (!window) return error_of(window);
    if (auto st = op.checked(op.app.set_window_menu((*window)->label(), *menu)); !st) return st;
    return changed(op, {menu->get(), nullptr});
  };
  t[ops::kMenuSetAsAppWindowsMenu] = [](Operation& op) { return set_role(op, SubmenuRole::Window); };
  t[ops::kMenuSetAsAppHelpMenu] = [](Operation& op) { return set_role(op, SubmenuRole::Help); };

  // An empty optional: on_item then accepts items of any kind.
  constexpr std::optional<Kind> kAny;
  t[ops::kMenuText] = on_item(kAny, {}, [](Operation& op, MenuItem& item) { return op.answer(item.text); });
  t[ops::kMenuSetText] = on_item(kAny, {}, [](Operation& op, MenuItem& item) -> Status {
    auto text = op.text("text");
    if (!text) return error_of(text);
    // Text set later is cut to the same limit as text given at creation.
    item.text = menu_text(std::move(*text));
    return changed(op, {nullptr, &item});
  });
  t[ops::kMenuIsEnabled] = on_item(kAny, {}, [](Operation& op, MenuItem& item) { return op.answer(item.enabled); });
  t[ops::kMenuSetEnabled] = on_item(kAny, {}, [](Operation& op, MenuItem& item) -> Status {
    auto enabled = op.boolean("enabled");
    if (!enabled) return error_of(enabled);
    item.enabled = *enabled;
    return changed(op, {nullptr, &item});
  });
  t[ops::kMenuSetAccelerator] = on_item(kAny, {}, [](Operation& op, MenuItem& item) -> Status {
    // An absent accelerator clears the current one.
    auto accelerator = op.optional_text("accelerator");
    if (!accelerator) return error_of(accelerator);
    item.accelerator = std::move(*accelerator);
    return changed(op, {nullptr, &item});
  });
  // Shared by both check-item operations as their refusal.
  constexpr std::string_view kNotCheck = "resource is not a check item";
  t[ops::kMenuIsChecked] =
      on_item(Kind::Check, kNotCheck, [](Operation& op, MenuItem& item) { return op.answer(item.checked); });
  t[ops::kMenuSetChecked] = on_item(Kind::Check, kNotCheck, [](Operation& op, MenuItem& item) -> Status {
    auto value = op.boolean("checked");
    if (!value) return error_of(value);
    item.checked = *value;
    return changed(op, {nullptr, &item});
  });
  t[ops::kMenuSetIcon] =
      on_item(Kind::Icon, "resource is not an icon item", [](Operation& op, MenuItem& item) -> Status {
        // An absent icon clears the current one.
        auto icon = op.optional_text("icon");
        if (!icon) return error_of(icon);
        item.icon = std::move(*icon);
        return changed(op, {nullptr, &item});
      });

  t[ops::kResourcesClose] = [](Operation& op) -> Status {
    auto v = op.required("rid");
    if (!v) return error_of(v);
    auto rid = rid_arg(op, **v);
    if (!rid) return error_of(rid);
    // close's answer is ignored, so an unknown handle still answers null. Only the handle goes: a
    // menu that still holds the item keeps it alive.
    op.facilities.menus().close(*rid);
    return op.answer(nullptr);
  };
}

}  // namespace pexora::platform
