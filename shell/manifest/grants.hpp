/*
 * Lists, as compile-time arrays of operation names, what each window label may call: a 16-name
 * list shared by main and settings and a 60-name list for main alone. The sizes are written out,
 * so a list given fewer names than its size is padded with empty views. The check below rejects
 * that at compile time, while too many names already fail to compile.
 */
#pragma once
// The operations each window's page is granted, by window label.
#include <array>
#include <string_view>

#include "platform/operation_names.hpp"

namespace pexora::manifest::grants {

namespace ops = platform::ops;

// Granted to both `main` and `settings`.
inline constexpr std::array<std::string_view, 16> kSharedOperations = {
    ops::kAppVersion,          ops::kAppName,           ops::kAppFrameworkVersion,
    ops::kAppIdentifier,       ops::kAppBundleType,     ops::kAppSupportsMultipleWindows,
    ops::kAppRegisterListener, ops::kAppRemoveListener, ops::kEventListen,
    ops::kEventUnlisten,       ops::kEventEmit,         ops::kEventEmitTo,
    ops::kWindowClose,         ops::kWindowSetFocus,    ops::kWindowSetTheme,
    ops::kWindowSetTitle,
};

// Granted to `main` only.
inline constexpr std::array<std::string_view, 60> kMainOnlyOperations = {
    ops::kWindowGetAllWindows,
    ops::kWindowScaleFactor,
    ops::kWindowInnerPosition,
    ops::kWindowOuterPosition,
    ops::kWindowInnerSize,
    ops::kWindowOuterSize,
    ops::kWindowIsFullscreen,
    ops::kWindowIsMinimized,
    ops::kWindowIsMaximized,
    ops::kWindowIsFocused,
    ops::kWindowIsDecorated,
    ops::kWindowIsResizable,
    ops::kWindowIsMaximizable,
    ops::kWindowIsMinimizable,
    ops::kWindowIsClosable,
    ops::kWindowIsVisible,
    ops::kWindowIsEnabled,
    ops::kWindowIsAlwaysOnTop,
    ops::kWindowTitle,
    ops::kWindowTheme,
    ops::kWindowCurrentMonitor,
    ops::kWindowPrimaryMonitor,
    ops::kWindowMonitorFromPoint,
    ops::kWindowAvailableMonitors,
    ops::kWindowCursorPosition,
    ops::kWindowActivityName,
    ops::kWindowSceneIdentifier,
    ops::kWindowMinimize,
    ops::kWindowUnminimize,
    ops::kWindowShow,
    ops::kWindowToggleMaximize,
    ops::kWindowInternalToggleMaximize,
    ops::kWindowStartDragging,
    ops::kWindowSetBackgroundColor,
    ops::kMenuNew,
    ops::kMenuAppend,
    ops::kMenuPrepend,
    ops::kMenuInsert,
    ops::kMenuRemove,
    ops::kMenuRemoveAt,
    ops::kMenuItems,
    ops::kMenuGet,
    ops::kMenuPopup,
    ops::kMenuCreateDefault,
    ops::kMenuSetAsAppMenu,
    ops::kMenuSetAsWindowMenu,
    ops::kMenuSetAsAppWindowsMenu,
    ops::kMenuSetAsAppHelpMenu,
    ops::kMenuText,
    ops::kMenuSetText,
    ops::kMenuIsEnabled,
    ops::kMenuSetEnabled,
    ops::kMenuSetAccelerator,
    ops::kMenuIsChecked,
    ops::kMenuSetChecked,
    ops::kMenuSetIcon,
    ops::kResourcesClose,
    ops::kDialogOpen,
    ops::kFsReadFile,
    ops::kFsStat,
};

namespace detail {
// Checks only that no slot is empty; repeated names pass.
template <std::size_t N>
constexpr bool all_named(const std::array<std::string_view, N>& list) {
  // An empty name here means either a missing initializer or an operation constant with no text.
  for (auto name : list)
    if (name.empty()) return false;
  return true;
}
}  // namespace detail
// Both lists are checked, so changing an array's size without adding as many names stops the
// build.
static_assert(detail::all_named(kSharedOperations) && detail::all_named(kMainOnlyOperations),
              "every slot of the grant lists names an operation");

}  // namespace pexora::manifest::grants
