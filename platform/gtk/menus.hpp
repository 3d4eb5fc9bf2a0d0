#pragma once
// Renders the shared menu model as GMenu models with actions on the application:
// the menu bar, a window's own menu bar and context menus.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "platform/window.hpp"

namespace pexora::platform::gtk {

class GtkApp;
class GtkWin;

class MenuRenderer {
 public:
  explicit MenuRenderer(GtkApp& app);
  ~MenuRenderer();
  // Registers the standard actions (after start-up of GTK).
  void install_standard_actions();
  void set_app_menu(std::shared_ptr<Menu> menu);
  Status set_window_menu(GtkWin& win, std::shared_ptr<Menu> menu);
  Status popup(GtkWin& win, const std::shared_ptr<Menu>& menu, std::optional<PhysicalPosition> at);
  // Builds everything again from the current models, once the main loop turns. Main thread.
  void rerender();
  // The menus that hold what `touched` names are built again once the main loop turns;
  // a change to something no installed menu shows costs nothing. Main thread.
  void changed(MenuTouch touched);
  // Lists the open windows again in every Window menu (after a window came, went, or
  // changed its title).
  void refresh_window_list();
  GMenuModel* app_model() const { return app_model_ ? G_MENU_MODEL(app_model_) : nullptr; }
  // The keys of the installed menus. Each window runs them only for key events that reach
  // it unhandled, so the page sees every key first.
  GListModel* shortcuts() const { return G_LIST_MODEL(shortcuts_); }

 private:
  // Bounds one rendering, whatever shape the model has.
  struct Walk {
    std::vector<std::string>& actions;
    GListStore* keys;  // null: context menus have none
    bool bar;          // a menu bar shows only submenus at its top
    // A menu bar's menus are taken from here, in the order they are made (none for
    // context menus).
    std::vector<GMenu*>* reused = nullptr;
    std::size_t entries_left = kMenuEntryLimit;
    std::size_t reused_taken = 0;
  };
  // A new empty menu, or the next one of the walk's, emptied (a new reference).
  static GMenu* new_menu(Walk& walk);
  // An installed menu (the application's, or a window's) with what its rendering made.
  struct Installed {
    explicit Installed(GListStore* all_keys);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    std::shared_ptr<Menu> menu;
    std::vector<std::string> actions;
    GListStore* keys;
    GListStore* all_keys;  // the list `keys` is in
    // GTK 4.8's menu bar keeps references to the menus it shows and never lets them go, so
    // every bar made (a new window, a new menu) would leave its menus behind. A bar's menus
    // are made once and filled again on each rendering, in the same order, so a menu only
    // ever links to menus made after it.
    std::vector<GMenu*> bar_menus;
    bool dirty = true;
  };
  void schedule();
  // Renders the dirty menus. Main thread.
  void flush();
  // Drops the actions and keys of `target`'s last rendering.
  void forget_rendering(Installed& target);
  static bool holds(const Menu& menu, MenuTouch touched);
  GMenu* render(const Menu& menu, Walk walk);
  // Shows `accelerator` beside `entry` and, for installed menus, runs `action` on it.
  void add_key(GMenuItem* entry, const std::string& action, const std::string& accelerator, const Walk& walk);
  void render_items(GMenu* into, const std::vector<std::shared_ptr<MenuItem>>& items, Walk& walk, int depth);
  std::string add_item_action(const std::shared_ptr<MenuItem>& item, std::vector<std::string>& actions);
  void clear_actions(std::vector<std::string>& actions);
  void standard(StandardAction action, const AboutInfo& about);
  void raise_window(const std::string& label);

  GtkApp& app_;
  GMenu* app_model_ = nullptr;
  GListStore* key_lists_ = nullptr;           // each installed menu's keys
  GtkFlattenListModel* shortcuts_ = nullptr;  // all of them, as one list
  GMenu* window_list_ = nullptr;              // the section of open windows, shared by every Window menu
  std::unique_ptr<Installed> app_menu_;
  std::map<std::string, std::unique_ptr<Installed>, std::less<>> window_menus_;
  std::vector<std::string> popup_actions_;
  guint flush_source_ = 0;
  unsigned next_action_ = 0;
};

}  // namespace pexora::platform::gtk
