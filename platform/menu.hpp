#pragma once
// The menu model shared by the shell's built-in menu bar and the page's menu facility.
// Menus live on the main thread; the backend renders a model and reports activations
// of custom items by id.
#include <memory>
#include <optional>
#include <string>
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

struct MenuItem {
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

}  // namespace pexora::platform
