/*
 * Checks the application menu that build_app_menu makes for a fake app by flattening it into text
 * lines and comparing them with one expected listing. dump and action_name turn each MenuItem into
 * one line and recurse into children, so the submenus and their items come out in tree order. The
 * expected name and version start from fixed defaults and are replaced by the manifest
 * ApplicationContext's values when the app state holds one, so the same listing holds in either
 * setup.
 */
#include "shell/app_menu.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_app.hpp"
#include "shell/manifest/context.hpp"
#include "shell/version.hpp"

namespace pexora::shell {
namespace {

using platform::MenuItem;

// Gives each standard action the menu uses its enum name; any other action prints as "other", so
// an unexpected action shows up as a mismatched line in the listing.
std::string action_name(platform::StandardAction a) {
  using enum platform::StandardAction;
  switch (a) {
    case About:
      return "About";
    case Services:
      return "Services";
    case Hide:
      return "Hide";
    case HideOthers:
      return "HideOthers";
    case CloseWindow:
      return "CloseWindow";
    case Undo:
      return "Undo";
    case Redo:
      return "Redo";
    case Cut:
      return "Cut";
    case Copy:
      return "Copy";
    case Paste:
      return "Paste";
    case SelectAll:
      return "SelectAll";
    case ToggleFullScreen:
      return "ToggleFullScreen";
    case Minimize:
      return "Minimize";
    case Zoom:
      return "Zoom";
    default:
      return "other";
  }
}

// One line per entry: "<title> [role]" for a submenu, then its items indented.
void dump(const MenuItem& item, std::vector<std::string>& out) {
  std::string line;
  switch (item.kind) {
    case MenuItem::Kind::Submenu:
      line = item.text;
      if (item.role == platform::SubmenuRole::Window) line += " [window]";
      if (item.role == platform::SubmenuRole::Help) line += " [help]";
      break;
    case MenuItem::Kind::Separator:
      line = "  ---";
      break;
    case MenuItem::Kind::Standard:
      line = "  " + action_name(item.action) + " | " + item.text;
      break;
    // Any remaining kind, such as a Normal item, prints its id after '#', e.g. "  #app-quit |
    // ...".
    default:
      line = "  #" + item.id + " | " + item.text;
      break;
  }
  // The accelerator and the disabled mark are appended in that order for every kind, so an item
  // with both ends in "| CmdOrCtrl+Q | disabled".
  if (item.accelerator) line += " | " + *item.accelerator;
  if (!item.enabled) line += " | disabled";
  out.push_back(line);
  // Children are dumped right after their parent, depth first, which keeps each submenu's items
  // under its title.
  for (const auto& child : item.children) dump(*child, out);
}

TEST(AppMenu, HasTheSixSubmenusWithTheirItemsInOrder) {
  platform::fake::FakeApp app;
  auto menu = build_app_menu(app);
  ASSERT_TRUE(menu.ok());
  std::string name = "岚芽脑图", version = kProjectVersion;
  // get returns null when no ApplicationContext was added, and the defaults then stand.
  if (auto context = app.state().get<manifest::ApplicationContext>()) {
    name = context->config.product_name;
    version = context->product.version;
  }
  std::vector<std::string> lines;
  for (const auto& item : menu.value()->items) dump(*item, lines);
  const std::vector<std::string> expected = {
      name,
      "  About | &About " + name,
      "  ---",
      "  Services | Ser&vices",
      "  ---",
      "  Hide | &Hide " + name + " | CmdOrCtrl+H",
      "  HideOthers | Hide &Others | Alt+CmdOrCtrl+H",
      "  ---",
      "  #app-quit | 退出 " + name + " | CmdOrCtrl+Q",
      "文件",
      "  CloseWindow | &Close Window | CmdOrCtrl+W",
      "编辑",
      "  Undo | &Undo | CmdOrCtrl+Z",
      "  Redo | &Redo | Shift+CmdOrCtrl+Z",
      "  ---",
      "  Cut | Cu&t | CmdOrCtrl+X",
      "  Copy | &Copy | CmdOrCtrl+C",
      "  Paste | &Paste | CmdOrCtrl+V",
      "  SelectAll | Select &All | CmdOrCtrl+A",
      "视图",
      "  ToggleFullScreen | Toggle &Full Screen | F11",
      "窗口 [window]",
      "  Minimize | Mi&nimize | CmdOrCtrl+M",
      "  Zoom | &Zoom",
      "  ---",
      "  CloseWindow | &Close Window | CmdOrCtrl+W",
      "帮助 [help]",
  };
  EXPECT_EQ(lines, expected);

  // items[0] is the app submenu and child 0 is About, whose about-panel fields must match its
  // title. Child 7 is the quit entry, counting About, separator, Services, separator, Hide,
  // HideOthers and separator before it, and it must be a Normal item rather than a standard
  // action.
  const MenuItem& about = *menu.value()->items[0]->children[0];
  EXPECT_EQ(about.about.name, name);
  EXPECT_EQ(about.about.version, version);
  EXPECT_EQ(menu.value()->items[0]->children[7]->kind, MenuItem::Kind::Normal);
}

}  // namespace
}  // namespace pexora::shell
