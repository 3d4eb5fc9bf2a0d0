/*
 * Builds the menu bar as a tree of shared MenuItem nodes made by small factories for
 * standard-action items, separators and submenus. The product name and version come from the
 * registered ApplicationContext when present, else from built-in defaults. Quit is the only Normal
 * item, known by its id; the other commands are standard actions.
 */
#include "shell/app_menu.hpp"

#include <initializer_list>
#include <string>

#include "shell/manifest/context.hpp"
#include "shell/version.hpp"

namespace pexora::shell {

using platform::MenuItem;
using platform::StandardAction;
using ItemPtr = std::shared_ptr<MenuItem>;

namespace {

// Fallbacks used only when the state registry holds no ApplicationContext.
constexpr const char* kDefaultProductName = "岚芽脑图";
constexpr const char* kDefaultVersion = kProjectVersion;

// A leaf that performs a platform-defined action; it has no accelerator unless one is given.
ItemPtr standard(StandardAction action, std::string label, std::optional<std::string> accelerator = std::nullopt) {
  auto item = std::make_shared<MenuItem>();
  item->kind = MenuItem::Kind::Standard;
  item->action = action;
  item->text = std::move(label);
  item->accelerator = std::move(accelerator);
  return item;
}

ItemPtr separator() {
  auto item = std::make_shared<MenuItem>();
  item->kind = MenuItem::Kind::Separator;
  return item;
}

// Copies the child pointers; the role stays None except for the Window and Help submenus.
ItemPtr submenu(std::string title, std::initializer_list<ItemPtr> children,
                platform::SubmenuRole role = platform::SubmenuRole::None) {
  auto item = std::make_shared<MenuItem>();
  item->kind = MenuItem::Kind::Submenu;
  item->text = std::move(title);
  item->role = role;
  item->children = children;
  return item;
}

}  // namespace

Result<std::shared_ptr<platform::Menu>> build_app_menu(platform::App& app) {
  std::string name = kDefaultProductName;
  std::string version = kDefaultVersion;
  // get rather than need, so a missing context falls back to the defaults instead of ending the
  // process.
  if (auto context = app.state().get<manifest::ApplicationContext>()) {
    name = context->config.product_name;
    version = context->product.version;
  }

  // A Normal item, not a standard action, told apart by the id "app-quit".
  auto quit = std::make_shared<MenuItem>();
  quit->kind = MenuItem::Kind::Normal;
  quit->id = "app-quit";
  quit->text = "退出 " + name;
  quit->accelerator = "CmdOrCtrl+Q";

  auto about = standard(StandardAction::About, "&About " + name);
  // The About item shows the same name and version as the menu titles.
  about->about = platform::AboutInfo{name, version};

  // "&" marks each item's mnemonic, which desktops that show them underline.
  auto menu = std::make_shared<platform::Menu>();
  // Close Window appears under both 文件 and 窗口, as two separate items with the same accelerator.
  menu->items = {
      submenu(name, {about, separator(), standard(StandardAction::Services, "Ser&vices"), separator(),
                     standard(StandardAction::Hide, "&Hide " + name, "CmdOrCtrl+H"),
                     standard(StandardAction::HideOthers, "Hide &Others", "Alt+CmdOrCtrl+H"), separator(), quit}),
      submenu("文件", {standard(StandardAction::CloseWindow, "&Close Window", "CmdOrCtrl+W")}),
      submenu("编辑", {standard(StandardAction::Undo, "&Undo", "CmdOrCtrl+Z"),
                       standard(StandardAction::Redo, "&Redo", "Shift+CmdOrCtrl+Z"), separator(),
                       standard(StandardAction::Cut, "Cu&t", "CmdOrCtrl+X"),
                       standard(StandardAction::Copy, "&Copy", "CmdOrCtrl+C"),
                       standard(StandardAction::Paste, "&Paste", "CmdOrCtrl+V"),
                       standard(StandardAction::SelectAll, "Select &All", "CmdOrCtrl+A")}),
      // Full screen follows this desktop's own key rather than Ctrl+Cmd+F.
      submenu("视图", {standard(StandardAction::ToggleFullScreen, "Toggle &Full Screen", "F11")}),
      submenu("窗口",
              {standard(StandardAction::Minimize, "Mi&nimize", "CmdOrCtrl+M"), standard(StandardAction::Zoom, "&Zoom"),
               separator(), standard(StandardAction::CloseWindow, "&Close Window", "CmdOrCtrl+W")},
              platform::SubmenuRole::Window),
      submenu("帮助", {}, platform::SubmenuRole::Help),
  };
  // Every path reaches this return, so the Result never holds an error.
  return menu;
}

}  // namespace pexora::shell
