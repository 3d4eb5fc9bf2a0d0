#pragma once
// The menu model shared by the shell's built-in menu bar and the page's menu facility.
// Menus live on the main thread; the backend renders a model and reports activations
// of custom items by id.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexora::platform {

enum class StandardAction {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
};

enum class SubmenuRole { None, Window, Help };

struct AboutInfo {
  std::string name;
  std::string version;
};

// Pages build menus: every walk below is bounded, so no shape they make can exhaust the
// stack or the screen. Submenus below this depth are left out of rendered menus, and a
// rendered menu shows at most this many entries.
inline constexpr int kMenuDepthLimit = 16;
inline constexpr std::size_t kMenuEntryLimit = 4096;
// An item's text is cut to this many bytes (at a character boundary): a longer one is
// no more readable, and would only cost its size in every rendering.
inline constexpr std::size_t kMenuTextLimit = 512;

struct MenuItem {
  MenuItem() = default;
  MenuItem(const MenuItem&) = default;
  MenuItem(MenuItem&&) = default;
  MenuItem& operator=(const MenuItem&) = default;
  MenuItem& operator=(MenuItem&&) = default;
  // Tears down chains of submenus without recursing once per level.
  ~MenuItem();

  enum class Kind { Normal, Check, Icon, Standard, Separator, Submenu };
  Kind kind = Kind::Normal;
  std::string id;  // custom items, check items, icon items and submenus
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Q" form
  bool checked = false;
  std::optional<std::string> icon;                  // icon name or data
  StandardAction action = StandardAction::About;    // Kind::Standard
  AboutInfo about;                                  // StandardAction::About
  SubmenuRole role = SubmenuRole::None;             // Kind::Submenu
  std::vector<std::shared_ptr<MenuItem>> children;  // Kind::Submenu
};

struct Menu {
  std::string id;
  std::vector<std::shared_ptr<MenuItem>> items;
};

// What a change to the menus touched: a menu's own list, or an item and what lies below
// it. Neither: anything may have changed.
struct MenuTouch {
  const Menu* menu = nullptr;
  const MenuItem* item = nullptr;
};

// Whether `target` is `from` itself or lies anywhere below it.
bool menu_reaches(const MenuItem& from, const MenuItem* target);
// The first item with `id` in `items` or below them, nearer levels first.
std::shared_ptr<MenuItem> find_menu_item(const std::vector<std::shared_ptr<MenuItem>>& items, std::string_view id);

}  // namespace pexora::platform
