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
  // Registers the standard actions and their default keys (after start-up of GTK).
  void install_standard_actions();
  void set_app_menu(std::shared_ptr<Menu> menu);
  Status set_window_menu(GtkWin& win, std::shared_ptr<Menu> menu);
  Status popup(GtkWin& win, const std::shared_ptr<Menu>& menu, std::optional<PhysicalPosition> at);
  // Builds everything again from the current models.
  void rerender();
  GMenuModel* app_model() const { return app_model_ ? G_MENU_MODEL(app_model_) : nullptr; }

 private:
  GMenu* render(const Menu& menu, std::vector<std::string>& actions);
  void render_items(GMenu* into, const std::vector<std::shared_ptr<MenuItem>>& items,
                    std::vector<std::string>& actions);
  std::string add_item_action(const std::shared_ptr<MenuItem>& item, std::vector<std::string>& actions);
  void clear_actions(std::vector<std::string>& actions);
  void standard(StandardAction action, const AboutInfo& about);

  GtkApp& app_;
  std::shared_ptr<Menu> app_menu_;
  GMenu* app_model_ = nullptr;
  std::map<std::string, std::shared_ptr<Menu>, std::less<>> window_menus_;
  std::vector<std::string> actions_;
  std::vector<std::string> popup_actions_;
  unsigned next_action_ = 0;
};

}  // namespace pexora::platform::gtk
