// Menus the page builds and holds through handles, and their installation.
#include <algorithm>

#include "platform/core/facilities/facilities.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

std::uint32_t MenuResources::add(Entry entry) {
  std::lock_guard lock(mu_);
  const auto rid = next_rid_++;
  const void* object = entry.menu ? static_cast<const void*>(entry.menu.get()) : entry.item.get();
  by_object_[object] = rid;
  entries_.emplace(rid, std::move(entry));
  return rid;
}

std::optional<MenuResources::Entry> MenuResources::get(std::uint32_t rid) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t MenuResources::rid_of(const std::shared_ptr<MenuItem>& item) {
  {
    std::lock_guard lock(mu_);
    auto it = by_object_.find(item.get());
    if (it != by_object_.end()) return it->second;
  }
  return add({nullptr, item});
}

bool MenuResources::close(std::uint32_t rid) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return false;
  const void* object = it->second.menu ? static_cast<const void*>(it->second.menu.get()) : it->second.item.get();
  by_object_.erase(object);
  entries_.erase(it);
  return true;
}

std::string MenuResources::next_id() {
  std::lock_guard lock(mu_);
  return "pexora-menu-" + std::to_string(next_id_++);
}

namespace {

using Kind = MenuItem::Kind;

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
    default:
      return "Predefined";
  }
}

std::uint32_t rid_arg(Operation& op, const Json& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 || v.get<std::uint64_t>() > UINT32_MAX)
    op.fail("a resource handle must be a positive integer");
  return v.get<std::uint32_t>();
}

MenuResources::Entry resource(Operation& op, std::uint32_t rid) {
  auto entry = op.facilities.menus().get(rid);
  if (!entry) op.fail("resource " + std::to_string(rid) + " not found");
  return *entry;
}

MenuResources::Entry resource(Operation& op) {
  const Json* v = op.get("rid");
  if (!v) op.fail("missing required argument `rid`");
  return resource(op, rid_arg(op, *v));
}

std::shared_ptr<MenuItem> item_resource(Operation& op) {
  auto entry = resource(op);
  if (!entry.item) op.fail("resource is a menu, not a menu item");
  return entry.item;
}

// The list a menu or a submenu holds.
std::vector<std::shared_ptr<MenuItem>>& children(Operation& op, const MenuResources::Entry& entry) {
  if (entry.menu) return entry.menu->items;
  if (entry.item->kind != Kind::Submenu) op.fail("resource is not a menu or a submenu");
  return entry.item->children;
}

Json describe(Operation& op, const std::shared_ptr<MenuItem>& item) {
  Json out = Json::object();
  out["rid"] = op.facilities.menus().rid_of(item);
  out["kind"] = kind_name(*item);
  out["id"] = item->id;
  return out;
}

std::shared_ptr<MenuItem> create_item(Operation& op, const Json& options, std::string_view kind);

// Item arguments: a handle, [handle, kind], {"rid": handle}, or the options of a new item
// (with its "kind").
std::vector<std::shared_ptr<MenuItem>> items_arg(Operation& op, const Json* list) {
  std::vector<std::shared_ptr<MenuItem>> out;
  if (!list) return out;
  if (!list->is_array()) op.fail("argument `items` must be an array");
  for (const auto& v : *list) {
    const Json* handle = nullptr;
    if (v.is_number())
      handle = &v;
    else if (v.is_array() && !v.empty())
      handle = &v[0];
    else if (v.is_object() && v.contains("rid"))
      handle = &*v.find("rid");
    if (handle) {
      auto entry = resource(op, rid_arg(op, *handle));
      if (!entry.item) op.fail("a menu cannot be an item of another menu");
      out.push_back(entry.item);
    } else if (v.is_object()) {
      auto k = v.find("kind");
      std::string kind = k != v.end() && k->is_string() ? k->get<std::string>() : "MenuItem";
      auto item = create_item(op, v, kind);
      op.facilities.menus().rid_of(item);
      out.push_back(std::move(item));
    } else {
      op.fail("an item must be a handle or the options of a new item");
    }
  }
  return out;
}

std::optional<std::string> option_text(Operation& op, const Json& options, std::string_view key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) op.fail("option `" + std::string(key) + "` must be a string");
  return it->get<std::string>();
}

bool option_bool(Operation& op, const Json& options, std::string_view key, bool fallback) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) op.fail("option `" + std::string(key) + "` must be a boolean");
  return it->get<bool>();
}

std::shared_ptr<MenuItem> create_item(Operation& op, const Json& options, std::string_view kind) {
  auto item = std::make_shared<MenuItem>();
  item->id = option_text(op, options, "id").value_or(op.facilities.menus().next_id());
  item->text = option_text(op, options, "text").value_or("");
  item->enabled = option_bool(op, options, "enabled", true);
  item->accelerator = option_text(op, options, "accelerator");
  if (kind == "MenuItem") {
    item->kind = Kind::Normal;
  } else if (kind == "Check") {
    item->kind = Kind::Check;
    item->checked = option_bool(op, options, "checked", false);
  } else if (kind == "Icon") {
    item->kind = Kind::Icon;
    item->icon = option_text(op, options, "icon");
  } else if (kind == "Submenu") {
    item->kind = Kind::Submenu;
    auto it = options.find("items");
    item->children = items_arg(op, it == options.end() ? nullptr : &*it);
  } else if (kind == "Predefined") {
    auto it = options.find("item");
    if (it == options.end()) op.fail("a predefined item needs option `item`");
    std::string name;
    const Json* about = nullptr;
    if (it->is_string()) {
      name = it->get<std::string>();
    } else if (it->is_object() && it->size() == 1) {
      name = it->begin().key();
      about = &it->begin().value();
    } else {
      op.fail("option `item` must name a predefined item");
    }
    if (name == "Separator") {
      item->kind = Kind::Separator;
      return item;
    }
    auto found =
        std::find_if(std::begin(kPredefined), std::end(kPredefined), [&](const auto& p) { return p.first == name; });
    if (found == std::end(kPredefined)) op.fail("unknown predefined item `" + name + "`");
    item->kind = Kind::Standard;
    item->action = found->second;
    if (about && about->is_object()) {
      item->about.name = option_text(op, *about, "name").value_or(op.facilities.info().name);
      item->about.version = option_text(op, *about, "version").value_or(op.facilities.info().version);
    } else if (item->action == StandardAction::About) {
      item->about = {op.facilities.info().name, op.facilities.info().version};
    }
  } else {
    op.fail("unknown menu kind `" + std::string(kind) + "`");
  }
  return item;
}

const Json& options_of(Operation& op) {
  static const Json empty = Json::object();
  const Json* o = op.get("options");
  if (!o) return empty;
  if (!o->is_object()) op.fail("argument `options` must be an object");
  return *o;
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
    for (auto& child : sub->children) child->id = m.next_id();
  }
  return menu;
}

std::shared_ptr<Menu> as_menu(Operation& op, const MenuResources::Entry& entry) {
  if (entry.menu) return entry.menu;
  if (entry.item->kind != Kind::Submenu) op.fail("resource is not a menu or a submenu");
  auto menu = std::make_shared<Menu>();
  menu->id = entry.item->id;
  menu->items = entry.item->children;
  return menu;
}

std::size_t position_arg(Operation& op, std::size_t limit) {
  const auto pos = op.integer("position");
  if (pos < 0 || static_cast<std::uint64_t>(pos) > limit) op.fail("position " + std::to_string(pos) + " out of range");
  return static_cast<std::size_t>(pos);
}

void changed(Operation& op, Json answer = nullptr) {
  op.app.menus_changed();
  op.call.reply.resolve(std::move(answer));
}

std::shared_ptr<MenuItem> find_by_id(const std::vector<std::shared_ptr<MenuItem>>& items, std::string_view id) {
  for (const auto& item : items)
    if (item->id == id) return item;
  for (const auto& item : items)
    if (item->kind == Kind::Submenu)
      if (auto found = find_by_id(item->children, id)) return found;
  return nullptr;
}

void set_role(Operation& op, SubmenuRole role) {
  auto item = item_resource(op);
  if (item->kind != Kind::Submenu) op.fail("resource is not a submenu");
  item->role = role;
  changed(op);
}

}  // namespace

void add_menu_operations(OperationTable& t) {
  t[ops::kMenuNew] = [](Operation& op) {
    auto kind = op.text("kind");
    const Json& options = options_of(op);
    auto& table = op.facilities.menus();
    if (kind == "Menu") {
      auto menu = std::make_shared<Menu>();
      menu->id = option_text(op, options, "id").value_or(table.next_id());
      auto it = options.find("items");
      menu->items = items_arg(op, it == options.end() ? nullptr : &*it);
      auto rid = table.add({menu, nullptr});
      op.call.reply.resolve(Json{{"rid", rid}, {"id", menu->id}});
      return;
    }
    auto item = create_item(op, options, kind);
    auto rid = table.rid_of(item);
    op.call.reply.resolve(Json{{"rid", rid}, {"id", item->id}});
  };
  t[ops::kMenuCreateDefault] = [](Operation& op) {
    auto menu = default_menu(op);
    auto rid = op.facilities.menus().add({menu, nullptr});
    op.call.reply.resolve(Json{{"rid", rid}, {"id", menu->id}});
  };
  t[ops::kMenuAppend] = [](Operation& op) {
    auto entry = resource(op);
    auto& list = children(op, entry);
    auto items = items_arg(op, op.get("items"));
    list.insert(list.end(), items.begin(), items.end());
    changed(op);
  };
  t[ops::kMenuPrepend] = [](Operation& op) {
    auto entry = resource(op);
    auto& list = children(op, entry);
    auto items = items_arg(op, op.get("items"));
    list.insert(list.begin(), items.begin(), items.end());
    changed(op);
  };
  t[ops::kMenuInsert] = [](Operation& op) {
    auto entry = resource(op);
    auto& list = children(op, entry);
    auto items = items_arg(op, op.get("items"));
    auto at = position_arg(op, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
    changed(op);
  };
  t[ops::kMenuRemove] = [](Operation& op) {
    auto entry = resource(op);
    auto& list = children(op, entry);
    const Json* item = op.get("item");
    if (!item) op.fail("missing required argument `item`");
    const Json* handle = item;
    if (item->is_array() && !item->empty()) handle = &(*item)[0];
    if (item->is_object() && item->contains("rid")) handle = &*item->find("rid");
    auto target = resource(op, rid_arg(op, *handle));
    auto it = std::find(list.begin(), list.end(), target.item);
    if (it == list.end()) op.fail("the item is not in this menu");
    list.erase(it);
    changed(op);
  };
  t[ops::kMenuRemoveAt] = [](Operation& op) {
    auto entry = resource(op);
    auto& list = children(op, entry);
    const auto pos = op.integer("position");
    if (pos < 0 || static_cast<std::uint64_t>(pos) >= list.size()) {
      op.call.reply.resolve(nullptr);
      return;
    }
    auto item = list[static_cast<std::size_t>(pos)];
    list.erase(list.begin() + pos);
    changed(op, describe(op, item));
  };
  t[ops::kMenuItems] = [](Operation& op) {
    auto entry = resource(op);
    Json out = Json::array();
    for (const auto& item : children(op, entry)) out.push_back(describe(op, item));
    op.call.reply.resolve(std::move(out));
  };
  t[ops::kMenuGet] = [](Operation& op) {
    auto entry = resource(op);
    auto found = find_by_id(children(op, entry), op.text("id"));
    op.call.reply.resolve(found ? describe(op, found) : Json(nullptr));
  };
  t[ops::kMenuPopup] = [](Operation& op) {
    auto menu = as_menu(op, resource(op));
    auto window = op.window();
    std::optional<PhysicalPosition> at;
    if (const Json* p = op.get("at")) {
      auto coordinate = [&](const char* key) {
        auto it = p->is_object() ? p->find(key) : p->end();
        if (it == p->end() || !it->is_number_integer()) op.fail("argument `at` must be {x, y} in whole pixels");
        return it->get<std::int32_t>();
      };
      at = PhysicalPosition{coordinate("x"), coordinate("y")};
    }
    auto st = op.app.popup_menu(window->label(), menu, at);
    if (!st) op.fail(st.error());
    op.call.reply.resolve(nullptr);
  };
  t[ops::kMenuSetAsAppMenu] = [](Operation& op) {
    auto menu = as_menu(op, resource(op));
    if (auto st = op.app.set_app_menu(menu); !st) op.fail(st.error());
    changed(op);
  };
  t[ops::kMenuSetAsWindowMenu] = [](Operation& op) {
    auto menu = as_menu(op, resource(op));
    auto window = op.window();
    if (auto st = op.app.set_window_menu(window->label(), menu); !st) op.fail(st.error());
    changed(op);
  };
  t[ops::kMenuSetAsAppWindowsMenu] = [](Operation& op) { set_role(op, SubmenuRole::Window); };
  t[ops::kMenuSetAsAppHelpMenu] = [](Operation& op) { set_role(op, SubmenuRole::Help); };

  t[ops::kMenuText] = [](Operation& op) { op.call.reply.resolve(item_resource(op)->text); };
  t[ops::kMenuSetText] = [](Operation& op) {
    auto item = item_resource(op);
    item->text = op.text("text");
    changed(op);
  };
  t[ops::kMenuIsEnabled] = [](Operation& op) { op.call.reply.resolve(item_resource(op)->enabled); };
  t[ops::kMenuSetEnabled] = [](Operation& op) {
    auto item = item_resource(op);
    item->enabled = op.boolean("enabled");
    changed(op);
  };
  t[ops::kMenuSetAccelerator] = [](Operation& op) {
    auto item = item_resource(op);
    item->accelerator = op.optional_text("accelerator");
    changed(op);
  };
  t[ops::kMenuIsChecked] = [](Operation& op) {
    auto item = item_resource(op);
    if (item->kind != Kind::Check) op.fail("resource is not a check item");
    op.call.reply.resolve(item->checked);
  };
  t[ops::kMenuSetChecked] = [](Operation& op) {
    auto item = item_resource(op);
    if (item->kind != Kind::Check) op.fail("resource is not a check item");
    item->checked = op.boolean("checked");
    changed(op);
  };
  t[ops::kMenuSetIcon] = [](Operation& op) {
    auto item = item_resource(op);
    if (item->kind != Kind::Icon) op.fail("resource is not an icon item");
    item->icon = op.optional_text("icon");
    changed(op);
  };

  t[ops::kResourcesClose] = [](Operation& op) {
    const Json* v = op.get("rid");
    if (!v) op.fail("missing required argument `rid`");
    op.facilities.menus().close(rid_arg(op, *v));
    op.call.reply.resolve(nullptr);
  };
}

}  // namespace pexora::platform
