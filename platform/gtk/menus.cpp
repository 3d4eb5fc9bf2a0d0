/*
 * Turns Menu trees into GMenu models and application actions for GTK: the application's menu bar,
 * each window's own menu bar, and pop-up menus over a window's web view. Standard items share one
 * fixed action per kind, while every other item gets a fresh "pexora-menu-N" action, and bar
 * accelerators become GtkShortcuts kept in a per-target list store that flattens into one shortcut
 * model. Setting or changing a menu only marks its target dirty and schedules one high-priority
 * idle flush. The flush drops the old rendering's actions and keys, lets the bar release its
 * menus, then renders again, and drops window targets whose window is gone.
 */
#include "platform/gtk/menus.hpp"

#include <cmath>

#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/main_work_mark.hpp"
#include "platform/gtk/page_helpers.hpp"

namespace pexora::platform::gtk {

namespace {

// One row per standard action: the GAction name it is registered under, the label used when the
// item has no text, and its default GTK accelerator, or null for none.
struct StandardEntry {
  StandardAction action;
  const char* name;
  const char* label;
  const char* accel;
};

// Linux equivalents of the standard items; Services and HideOthers have none.
const StandardEntry kStandard[] = {
    {StandardAction::About, "pexora-about", "About", nullptr},
    {StandardAction::Hide, "pexora-hide", "Hide", "<Control>h"},
    {StandardAction::ShowAll, "pexora-show-all", "Show All", nullptr},
    {StandardAction::CloseWindow, "pexora-close-window", "Close Window", "<Control>w"},
    {StandardAction::Quit, "pexora-quit", "Quit", "<Control>q"},
    {StandardAction::Undo, "pexora-undo", "Undo", "<Control>z"},
    {StandardAction::Redo, "pexora-redo", "Redo", "<Control><Shift>z"},
    {StandardAction::Cut, "pexora-cut", "Cut", "<Control>x"},
    {StandardAction::Copy, "pexora-copy", "Copy", "<Control>c"},
    {StandardAction::Paste, "pexora-paste", "Paste", "<Control>v"},
    {StandardAction::SelectAll, "pexora-select-all", "Select All", "<Control>a"},
    {StandardAction::ToggleFullScreen, "pexora-fullscreen", "Toggle Full Screen", "F11"},
    {StandardAction::Minimize, "pexora-minimize", "Minimize", "<Control>m"},
    {StandardAction::Zoom, "pexora-zoom", "Zoom", nullptr},
};

// Linear search of kStandard; null for actions without a row, such as Services and HideOthers,
// which render_items then leaves out.
const StandardEntry* find_standard(StandardAction a) {
  for (auto& e : kStandard)
    if (e.action == a) return &e;
  return nullptr;
}

// Attached to each item action as object data; its shared pointer keeps the MenuItem alive for as
// long as the action exists, even after its menu is replaced.
struct ItemRef {
  MenuRenderer* renderer;
  GtkApp* app;
  std::shared_ptr<MenuItem> item;
};

// Raises the window whose label is the target: the items of the open windows' list.
constexpr const char* kRaiseWindow = "pexora-raise-window";

}  // namespace

// Each target owns a shortcut list and appends it to the shared list of lists, so its keys appear
// in the flattened shortcuts model until the destructor takes it out.
MenuRenderer::Installed::Installed(GListStore* all) : keys(g_list_store_new(GTK_TYPE_SHORTCUT)), all_keys(all) {
  g_list_store_append(all_keys, keys);
}

// Releases the menus kept for reuse, then removes this target's key list from the shared store if
// it is still there.
MenuRenderer::Installed::~Installed() {
  for (GMenu* menu : bar_menus) g_object_unref(menu);
  guint at = 0;
  if (g_list_store_find(all_keys, keys, &at)) g_list_store_remove(all_keys, at);
  g_object_unref(keys);
}

// The flatten model takes the reference it is given, hence the extra ref on key_lists_, which the
// destructor releases separately. The app menu's target exists from the start, so app_menu_ is
// never null.
MenuRenderer::MenuRenderer(GtkApp& app)
    : app_(app),
      key_lists_(g_list_store_new(G_TYPE_LIST_MODEL)),
      shortcuts_(gtk_flatten_list_model_new(G_LIST_MODEL(g_object_ref(key_lists_)))),
      window_list_(g_menu_new()),
      app_menu_(std::make_unique<Installed>(key_lists_)) {}

// The pending idle flush is removed first, so it cannot run on a destroyed renderer.
MenuRenderer::~MenuRenderer() {
  if (flush_source_) g_source_remove(flush_source_);
  // The actions stay with the application, which may outlive this renderer.
  if (GtkApplication* gtk_app = app_.gtk_app()) {
    clear_actions(app_menu_->actions);
    for (auto& [label, target] : window_menus_) clear_actions(target->actions);
    clear_actions(popup_actions_);
    for (auto& e : kStandard) g_action_map_remove_action(G_ACTION_MAP(gtk_app), e.name);
    g_action_map_remove_action(G_ACTION_MAP(gtk_app), kRaiseWindow);
  }
  // Targets are destroyed before key_lists_ is released, because their destructors search and edit
  // that store.
  window_menus_.clear();
  app_menu_.reset();
  if (app_model_) g_object_unref(app_model_);
  g_object_unref(shortcuts_);
  g_object_unref(key_lists_);
  g_object_unref(window_list_);
}

// Registers one parameterless action per kStandard row, carrying a pointer to its row as object
// data, plus the raise action taking a window label. The renderer is passed as unowned user data,
// and the destructor removes these actions while the application exists.
void MenuRenderer::install_standard_actions() {
  GActionMap* map = G_ACTION_MAP(app_.gtk_app());
  for (auto& e : kStandard) {
    GSimpleAction* action = g_simple_action_new(e.name, nullptr);
    g_object_set_data(G_OBJECT(action), "pexora-standard", const_cast<StandardEntry*>(&e));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
                       auto* entry = static_cast<StandardEntry*>(g_object_get_data(G_OBJECT(a), "pexora-standard"));
                       // Set by the latest rendering of an About item; without it an empty
                       // AboutInfo is used, whose empty name and version fall back to the app
                       // spec.
                       auto* about = static_cast<AboutInfo*>(g_object_get_data(G_OBJECT(a), "pexora-about"));
                       static_cast<MenuRenderer*>(self)->standard(entry->action, about ? *about : AboutInfo{});
                     }),
                     this);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
  }
  GSimpleAction* raise = g_simple_action_new(kRaiseWindow, G_VARIANT_TYPE_STRING);
  g_signal_connect(raise, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* label, gpointer self) {
                     static_cast<MenuRenderer*>(self)->raise_window(g_variant_get_string(label, nullptr));
                   }),
                   this);
  g_action_map_add_action(map, G_ACTION(raise));
  g_object_unref(raise);
}

// Unknown labels are ignored; each step's result is discarded, so a later step is still tried when
// an earlier one fails.
void MenuRenderer::raise_window(const std::string& label) {
  auto win = app_.find_window(label);
  if (!win) return;
  (void)win->show();
  (void)win->unminimize();
  (void)win->set_focus();
}

// Rebuilds the one shared open-windows section in place; every Window submenu embeds this same
// GMenu, so all of them update without a re-render. A window is left out when it is not visible or
// its visibility or title query fails.
void MenuRenderer::refresh_window_list() {
  g_menu_remove_all(window_list_);
  for (auto& w : app_.windows()) {
    auto shown = w->is_visible();
    auto title = w->title();  // without the edited mark
    if (!shown || !*shown || !title) continue;
    GMenuItem* entry = g_menu_item_new(escape_mnemonic(*title).c_str(), nullptr);
    g_menu_item_set_action_and_target_value(entry, (std::string("app.") + kRaiseWindow).c_str(),
                                            g_variant_new_string(w->label().c_str()));
    g_menu_append_item(window_list_, entry);
    g_object_unref(entry);
  }
}

// Actions on a window use the active one and do nothing without it; editing commands also need its
// web view.
void MenuRenderer::standard(StandardAction action, const AboutInfo& about) {
  auto active = app_.active_window();
  auto editing = [&](const char* command) {
    if (active && active->web_view()) webkit_web_view_execute_editing_command(active->web_view(), command);
  };
  switch (action) {
    case StandardAction::About: {
      // Hide-on-close is off, so closing the dialog destroys it rather than keeping it for reuse.
      GtkWidget* dialog = gtk_about_dialog_new();
      const std::string name = about.name.empty() ? app_.spec().product_name : about.name;
      const std::string version = about.version.empty() ? app_.spec().version : about.version;
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
      gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
      app_.apply_about_logo(GTK_ABOUT_DIALOG(dialog));
      if (active && active->native()) gtk_window_set_transient_for(GTK_WINDOW(dialog), active->native());
      gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
      gtk_window_set_hide_on_close(GTK_WINDOW(dialog), FALSE);
      gtk_window_present(GTK_WINDOW(dialog));
      break;
    }
    case StandardAction::Hide:
      // Minimised windows stay in the task switcher; a hidden one could only come back
      // through a second launch.
      for (auto& w : app_.windows()) {
        auto shown = w->is_visible();
        if (shown && *shown) (void)w->minimize();
      }
      break;
    case StandardAction::ShowAll:
      for (auto& w : app_.windows()) {
        (void)w->show();
        (void)w->unminimize();
      }
      break;
    case StandardAction::CloseWindow:
      if (active) (void)active->close();
      break;
    case StandardAction::Quit:
      app_.ask_terminate(false);
      break;
    case StandardAction::Undo:
      editing(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardAction::Redo:
      editing(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardAction::Cut:
      editing(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardAction::Copy:
      editing(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardAction::Paste:
      editing(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardAction::SelectAll:
      editing(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    // A failed fullscreen query counts as not fullscreen, so the toggle then enters fullscreen.
    case StandardAction::ToggleFullScreen:
      if (active) {
        auto full = active->is_fullscreen();
        (void)active->set_fullscreen(!(full && *full));
      }
      break;
    case StandardAction::Minimize:
      if (active) (void)active->minimize();
      break;
    case StandardAction::Zoom:
      // Likewise a failed maximized query leads to maximizing.
      if (active) {
        auto max = active->is_maximized();
        if (max && *max)
          (void)active->unmaximize();
        else
          (void)active->maximize();
      }
      break;
    case StandardAction::Services:
    case StandardAction::HideOthers:
      break;
  }
}

// Removes each named action from the application and empties the list; an item action's ItemRef is
// freed with the action's last reference.
void MenuRenderer::clear_actions(std::vector<std::string>& actions) {
  GActionMap* map = G_ACTION_MAP(app_.gtk_app());
  for (auto& name : actions) g_action_map_remove_action(map, name.c_str());
  actions.clear();
}

// Names come from a counter that only grows, so no name is reused across renderings: the first
// three items ever rendered get pexora-menu-0, -1 and -2. Check items get a boolean state starting
// at item->checked.
std::string MenuRenderer::add_item_action(const std::shared_ptr<MenuItem>& item, std::vector<std::string>& actions) {
  std::string name = "pexora-menu-" + std::to_string(next_action_++);
  const bool check = item->kind == MenuItem::Kind::Check;
  GSimpleAction* action =
      check ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item->checked))
            : g_simple_action_new(name.c_str(), nullptr);
  g_simple_action_set_enabled(action, item->enabled);
  auto* ref = new ItemRef{this, &app_, item};
  g_object_set_data_full(G_OBJECT(action), "pexora-item", ref, [](gpointer p) { delete static_cast<ItemRef*>(p); });
  // Flips a check item's stored flag and the action's state together, then routes the item's id;
  // id and app are copied out first so the routed call does not read the ItemRef.
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer) {
                     auto* r = static_cast<ItemRef*>(g_object_get_data(G_OBJECT(a), "pexora-item"));
                     if (r->item->kind == MenuItem::Kind::Check) {
                       r->item->checked = !r->item->checked;
                       g_simple_action_set_state(a, g_variant_new_boolean(r->item->checked));
                     }
                     std::string id = r->item->id;
                     GtkApp* app = r->app;
                     app->router().on_menu_activated(*app, id);
                   }),
                   nullptr);
  g_action_map_add_action(G_ACTION_MAP(app_.gtk_app()), G_ACTION(action));
  g_object_unref(action);
  actions.push_back(name);
  return name;
}

// The accelerator always shows on the entry; only walks with a key list, the bars and not pop-ups,
// also register a working shortcut, and a string GTK cannot parse leaves just the label.
void MenuRenderer::add_key(GMenuItem* entry, const std::string& action, const std::string& accelerator,
                           const Walk& walk) {
  g_menu_item_set_attribute(entry, "accel", "s", accelerator.c_str());
  if (!walk.keys) return;
  GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(accelerator.c_str());
  if (!trigger) return;
  // The shortcut takes ownership of both the trigger and the named action.
  GtkShortcut* shortcut = gtk_shortcut_new(trigger, gtk_named_action_new(("app." + action).c_str()));
  g_list_store_append(walk.keys, shortcut);
  g_object_unref(shortcut);
}

void MenuRenderer::render_items(GMenu* into, const std::vector<std::shared_ptr<MenuItem>>& items, Walk& walk,
                                int depth) {
  // Separators split a menu into sections.
  GMenu* section = new_menu(walk);
  bool last = false;
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
      g_menu_append_section(into, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    // After the final flush the section becomes null rather than a fresh menu, so none is left
    // unreleased.
    section = last ? nullptr : new_menu(walk);
  };
  for (const auto& item : items) {
    if (!item) continue;
    if (walk.entries_left == 0) break;
    // GTK's menu bars take only submenus at their top: anything else is left out, as the
    // desktop's own bars do, rather than refused with a warning on each rendering.
    if (walk.bar && depth == 1 && item->kind != MenuItem::Kind::Submenu) continue;
    // Separators and submenus beyond the depth limit also use up an entry; top-level bar items
    // skipped above do not.
    --walk.entries_left;
    switch (item->kind) {
      case MenuItem::Kind::Separator:
        flush();
        break;
      case MenuItem::Kind::Submenu: {
        // A submenu at the depth limit is left out together with all its children.
        if (depth >= kMenuDepthLimit) break;
        GMenu* sub = new_menu(walk);
        render_items(sub, item->children, walk, depth + 1);
        if (item->role == SubmenuRole::Window) g_menu_append_section(sub, nullptr, G_MENU_MODEL(window_list_));
        // An empty Help menu is left out until a page gives it items.
        if (item->role == SubmenuRole::Help && g_menu_model_get_n_items(G_MENU_MODEL(sub)) == 0) {
          g_object_unref(sub);
          break;
        }
        GMenuItem* entry = g_menu_item_new_submenu(mnemonic_label(item->text).c_str(), G_MENU_MODEL(sub));
        g_menu_append_item(section, entry);
        g_object_unref(entry);
        g_object_unref(sub);
        break;
      }
      case MenuItem::Kind::Standard: {
        const StandardEntry* e = find_standard(item->action);
        if (!e) break;
        // The About action is shared by every About item, so the item's info is stored on it; a
        // later About item replaces it and the old copy is freed.
        if (item->action == StandardAction::About) {
          GAction* a = g_action_map_lookup_action(G_ACTION_MAP(app_.gtk_app()), e->name);
          if (a)
            g_object_set_data_full(G_OBJECT(a), "pexora-about", new AboutInfo(item->about),
                                   [](gpointer p) { delete static_cast<AboutInfo*>(p); });
        }
        std::string label = item->text.empty() ? e->label : item->text;
        GMenuItem* entry = g_menu_item_new(mnemonic_label(label).c_str(), (std::string("app.") + e->name).c_str());
        // The item's own accelerator wins; when it is absent or does not convert, the row's
        // default is used, if any.
        std::string accel = item->accelerator ? accelerator_to_gtk(*item->accelerator).value_or("") : "";
        if (accel.empty() && e->accel) accel = e->accel;
        if (!accel.empty()) add_key(entry, e->name, accel, walk);
        g_menu_append_item(section, entry);
        g_object_unref(entry);
        break;
      }
      // Plain and check items, and any other kind, each get an action of their own.
      default: {
        std::string name = add_item_action(item, walk.actions);
        GMenuItem* entry = g_menu_item_new(mnemonic_label(item->text).c_str(), ("app." + name).c_str());
        if (item->accelerator)
          if (auto accel = accelerator_to_gtk(*item->accelerator)) add_key(entry, name, *accel, walk);
        g_menu_append_item(section, entry);
        g_object_unref(entry);
        break;
      }
    }
  }
  last = true;
  flush();
}

// With a reuse list, the walk hands out the target's existing GMenus in order, emptied, and
// appends new ones only past its end: a list of three with a rendering needing five gains two. The
// caller always gets its own reference.
GMenu* MenuRenderer::new_menu(Walk& walk) {
  if (!walk.reused) return g_menu_new();
  std::vector<GMenu*>& menus = *walk.reused;
  if (walk.reused_taken == menus.size()) menus.push_back(g_menu_new());
  GMenu* menu = menus[walk.reused_taken++];
  g_menu_remove_all(menu);
  return G_MENU(g_object_ref(menu));
}

// Returns a reference the caller owns; the top-level model is the walk's first menu.
GMenu* MenuRenderer::render(const Menu& menu, Walk walk) {
  GMenu* model = new_menu(walk);
  render_items(model, menu.items, walk, 1);
  return model;
}

// Rendering waits for the scheduled flush.
void MenuRenderer::set_app_menu(std::shared_ptr<Menu> menu) {
  app_menu_->menu = std::move(menu);
  app_menu_->dirty = true;
  schedule();
}

// Targets are keyed by window label; the first menu for a label creates its target, with its own
// key list.
Status MenuRenderer::set_window_menu(GtkWin& win, std::shared_ptr<Menu> menu) {
  if (!win.native()) return make_error("the window is gone");
  auto& target = window_menus_[win.label()];
  if (!target) target = std::make_unique<Installed>(key_lists_);
  target->menu = std::move(menu);
  target->dirty = true;
  schedule();
  return {};
}

// Refreshes the open-windows list at once and marks every target dirty, even those without a menu.
void MenuRenderer::rerender() {
  refresh_window_list();
  app_menu_->dirty = true;
  for (auto& [label, target] : window_menus_) target->dirty = true;
  schedule();
}

// Tells whether a change could show in the rendering of `menu`: a touch naming neither menu nor
// item counts as held. Otherwise it walks at most kMenuEntryLimit items and kMenuDepthLimit
// levels, so a touched item beyond those bounds is not held.
bool MenuRenderer::holds(const Menu& menu, MenuTouch touched) {
  if (!touched.menu && !touched.item) return true;
  if (touched.menu == &menu) return true;
  // Within the bounds a rendering keeps to: what lies beyond them is never shown.
  struct Level {
    const std::vector<std::shared_ptr<MenuItem>>* items;
    int depth;
  };
  std::vector<Level> pending{{&menu.items, 1}};
  std::size_t left = kMenuEntryLimit;
  while (!pending.empty() && left > 0) {
    const Level level = pending.back();
    pending.pop_back();
    for (const auto& item : *level.items) {
      if (!item) continue;
      if (left == 0) break;
      --left;
      if (item.get() == touched.item) return true;
      if (item->kind == MenuItem::Kind::Submenu && level.depth < kMenuDepthLimit)
        pending.push_back({&item->children, level.depth + 1});
    }
  }
  return false;
}

// Only clean targets with a menu that holds the touch are marked; the flush is scheduled only when
// one was.
void MenuRenderer::changed(MenuTouch touched) {
  bool any = false;
  auto mark = [&](Installed& target) {
    if (target.dirty || !target.menu || !holds(*target.menu, touched)) return;
    target.dirty = true;
    any = true;
  };
  mark(*app_menu_);
  for (auto& [label, target] : window_menus_) mark(*target);
  if (any) schedule();
}

// At most one idle source is pending; its id is cleared before flushing, so a change made during
// the flush schedules another.
void MenuRenderer::schedule() {
  if (flush_source_) return;
  // Many changes in one turn of the main loop render once.
  flush_source_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) {
        auto* renderer = static_cast<MenuRenderer*>(self);
        renderer->flush_source_ = 0;
        renderer->flush();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Drops the previous rendering's item actions and shortcuts and clears the dirty mark; the menus
// kept for reuse stay for the next rendering.
void MenuRenderer::forget_rendering(Installed& target) {
  target.dirty = false;
  clear_actions(target.actions);
  g_list_store_remove_all(target.keys);
}

void MenuRenderer::flush() {
  const MainWorkMark mark("menus");
  // Without a GtkApplication nothing is rendered and dirty marks stay, so a later flush still
  // renders.
  if (!app_.gtk_app()) return;
  if (app_menu_->dirty) {
    forget_rendering(*app_menu_);
    // Whatever shows the bar's menus lets them go before they are filled again: nothing
    // follows the filling item by item, and the bar is built once from the finished menus.
    const bool registered = g_application_get_is_registered(G_APPLICATION(app_.gtk_app()));
    if (registered && app_model_) gtk_application_set_menubar(app_.gtk_app(), nullptr);
    GMenu* old = app_model_;
    // With no menu set the bar model becomes null, and the bar is unset.
    app_model_ = app_menu_->menu
                     ? render(*app_menu_->menu, {app_menu_->actions, app_menu_->keys, true, &app_menu_->bar_menus})
                     : nullptr;
    if (registered) gtk_application_set_menubar(app_.gtk_app(), app_model());
    // Menu buttons on the windows drop their model, which points into the menus just refilled.
    for (auto& w : app_.windows()) {
      auto win = std::static_pointer_cast<GtkWin>(w);
      if (!win->native()) continue;
      if (auto* button = g_object_get_data(G_OBJECT(win->native()), "pexora-menu-button"))
        gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), nullptr);  // rebuilt when next opened
    }
    // Released last, after the bar and buttons have let go; with reused menus it can be the same
    // GMenu as the new model, which holds its own reference.
    if (old) g_object_unref(old);
  }
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    auto win = app_.find_window(it->first);
    Installed& target = *it->second;
    // A window that is gone or destroyed loses its target here, along with its menu's actions; its
    // keys go with the target's destructor.
    if (!win || !win->native()) {
      // The window went: so do its menu's actions and keys.
      clear_actions(target.actions);
      it = window_menus_.erase(it);
      continue;
    }
    if (target.dirty) {
      forget_rendering(target);
      if (target.menu) {
        win->set_menu_bar(nullptr);  // lets the menus go before they are filled again
        GMenu* model = render(*target.menu, {target.actions, target.keys, true, &target.bar_menus});
        // The popover bar keeps its own reference to the model, so the renderer's is released.
        win->set_menu_bar(gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model)));
        g_object_unref(model);
      } else {
        win->set_menu_bar(nullptr);
      }
    }
    ++it;
  }
}

// Only one pop-up's actions exist at a time, since rendering clears the previous pop-up's. No key
// list is given, so accelerators show as text and register no shortcuts.
Status MenuRenderer::popup(GtkWin& win, const std::shared_ptr<Menu>& menu, std::optional<PhysicalPosition> at) {
  if (!win.native() || !win.web_view()) return make_error("the window is gone");
  if (!menu) return make_error("no menu to show");
  clear_actions(popup_actions_);
  GMenu* model = render(*menu, {popup_actions_, nullptr, false});
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);
  GtkWidget* anchor = GTK_WIDGET(win.web_view());
  gtk_widget_set_parent(popover, anchor);
  // The web view leaves a child it did not add in place when it goes, and the popover
  // would then read its freed parent on the next pointer event: it goes with the view.
  g_signal_connect_object(anchor, "destroy",
                          G_CALLBACK(+[](GtkWidget*, gpointer p) { gtk_widget_unparent(GTK_WIDGET(p)); }), popover,
                          G_CONNECT_DEFAULT);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  // An explicit physical point is divided by the scale, taken as at least 1, to give web-view
  // coordinates: (300, 150) at scale 2 points to (150, 75). Otherwise the last press on the view
  // is used, and failing that the top-left corner.
  double x = 0, y = 0;
  if (at) {
    const double s = std::max(1.0, win.scale_factor().ok() ? win.scale_factor().value() : 1.0);
    x = at->x / s;
    y = at->y / s;
  } else if (auto p = win.last_press()) {
    x = p->first;
    y = p->second;
  }
  GdkRectangle rect{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
  // Unparenting waits for an idle callback, holding a reference meanwhile, so the popover is not
  // unparented while its own closed signal is being emitted.
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT,
                         [](gpointer w) {
                           gtk_widget_unparent(GTK_WIDGET(w));
                           g_object_unref(w);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(p), nullptr);
                   }),
                   nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
  return {};
}

}  // namespace pexora::platform::gtk
