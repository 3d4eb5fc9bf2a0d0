/*
 * Names each framework operation by a "facility:operation" text constant, grouped by facility. The
 * constants above kRefusedOperations are the keys the framework runs and the capability table can
 * grant. kRefusedOperations lists further keys of the same form that no window is granted. No key
 * among the named constants also appears in kRefusedOperations. The page sends these exact texts,
 * so changing a value changes which call it names.
 */
#pragma once
// The framework's operation keys, "facility:operation", as the page sends them. The
// framework runs its operations by these names and the shell's capability table grants
// by them.
#include <string_view>

namespace pexora::platform::ops {

// Application information.
inline constexpr std::string_view kAppVersion = "app:version";
// Every value follows the same form: the facility, one colon, then the operation in snake_case.
inline constexpr std::string_view kAppName = "app:name";
inline constexpr std::string_view kAppFrameworkVersion = "app:framework_version";
// A key of its own, separate from app:version, so that each one can be granted apart from the
// other.
inline constexpr std::string_view kAppIdentifier = "app:identifier";
inline constexpr std::string_view kAppBundleType = "app:bundle_type";
inline constexpr std::string_view kAppSupportsMultipleWindows = "app:supports_multiple_windows";
// Registering and removing a listener are two separate keys, so granting one does not grant the
// other by name.
inline constexpr std::string_view kAppRegisterListener = "app:register_listener";
inline constexpr std::string_view kAppRemoveListener = "app:remove_listener";

// Events.
inline constexpr std::string_view kEventListen = "event:listen";
// Removing a listener is a key apart from event:listen, just as the register and remove keys above
// are.
inline constexpr std::string_view kEventUnlisten = "event:unlisten";
inline constexpr std::string_view kEventEmit = "event:emit";
// emit_to is its own key beside emit, so each is granted on its own.
inline constexpr std::string_view kEventEmitTo = "event:emit_to";

// Windows, granted to both windows.
inline constexpr std::string_view kWindowClose = "window:close";
// Only the window form of set_focus is named here; webview:set_focus is in kRefusedOperations.
inline constexpr std::string_view kWindowSetFocus = "window:set_focus";
inline constexpr std::string_view kWindowSetTheme = "window:set_theme";
inline constexpr std::string_view kWindowSetTitle = "window:set_title";

// Window queries.
inline constexpr std::string_view kWindowGetAllWindows = "window:get_all_windows";
// Each query below is a separate key, so a capability table can grant any one of them without the
// others.
inline constexpr std::string_view kWindowScaleFactor = "window:scale_factor";
inline constexpr std::string_view kWindowInnerPosition = "window:inner_position";
inline constexpr std::string_view kWindowOuterPosition = "window:outer_position";
inline constexpr std::string_view kWindowInnerSize = "window:inner_size";
inline constexpr std::string_view kWindowOuterSize = "window:outer_size";
inline constexpr std::string_view kWindowIsFullscreen = "window:is_fullscreen";
inline constexpr std::string_view kWindowIsMinimized = "window:is_minimized";
inline constexpr std::string_view kWindowIsMaximized = "window:is_maximized";
inline constexpr std::string_view kWindowIsFocused = "window:is_focused";
inline constexpr std::string_view kWindowIsDecorated = "window:is_decorated";
inline constexpr std::string_view kWindowIsResizable = "window:is_resizable";
inline constexpr std::string_view kWindowIsMaximizable = "window:is_maximizable";
inline constexpr std::string_view kWindowIsMinimizable = "window:is_minimizable";
inline constexpr std::string_view kWindowIsClosable = "window:is_closable";
inline constexpr std::string_view kWindowIsVisible = "window:is_visible";
inline constexpr std::string_view kWindowIsEnabled = "window:is_enabled";
inline constexpr std::string_view kWindowIsAlwaysOnTop = "window:is_always_on_top";
inline constexpr std::string_view kWindowTitle = "window:title";
inline constexpr std::string_view kWindowTheme = "window:theme";
// Four monitor queries, each its own key: current, primary, one from a point, and all available.
inline constexpr std::string_view kWindowCurrentMonitor = "window:current_monitor";
inline constexpr std::string_view kWindowPrimaryMonitor = "window:primary_monitor";
inline constexpr std::string_view kWindowMonitorFromPoint = "window:monitor_from_point";
inline constexpr std::string_view kWindowAvailableMonitors = "window:available_monitors";
inline constexpr std::string_view kWindowCursorPosition = "window:cursor_position";
inline constexpr std::string_view kWindowActivityName = "window:activity_name";
inline constexpr std::string_view kWindowSceneIdentifier = "window:scene_identifier";

// Window actions. The page's drag regions use start_dragging and internal_toggle_maximize.
inline constexpr std::string_view kWindowMinimize = "window:minimize";
// unminimize and show are named here, while window:hide, window:maximize and window:unmaximize are
// only in kRefusedOperations; maximizing is reached through the toggle keys below.
inline constexpr std::string_view kWindowUnminimize = "window:unminimize";
inline constexpr std::string_view kWindowShow = "window:show";
inline constexpr std::string_view kWindowToggleMaximize = "window:toggle_maximize";
// A key apart from toggle_maximize, so the drag regions' use can be granted separately from a
// page's own toggle.
inline constexpr std::string_view kWindowInternalToggleMaximize = "window:internal_toggle_maximize";
inline constexpr std::string_view kWindowStartDragging = "window:start_dragging";
// Only the window form is named here; webview:set_background_color is in kRefusedOperations.
inline constexpr std::string_view kWindowSetBackgroundColor = "window:set_background_color";

// Menus.
inline constexpr std::string_view kMenuNew = "menu:new";
// No menu key appears in kRefusedOperations.
inline constexpr std::string_view kMenuAppend = "menu:append";
inline constexpr std::string_view kMenuPrepend = "menu:prepend";
inline constexpr std::string_view kMenuInsert = "menu:insert";
inline constexpr std::string_view kMenuRemove = "menu:remove";
inline constexpr std::string_view kMenuRemoveAt = "menu:remove_at";
inline constexpr std::string_view kMenuItems = "menu:items";
inline constexpr std::string_view kMenuGet = "menu:get";
inline constexpr std::string_view kMenuPopup = "menu:popup";
inline constexpr std::string_view kMenuCreateDefault = "menu:create_default";
inline constexpr std::string_view kMenuSetAsAppMenu = "menu:set_as_app_menu";
inline constexpr std::string_view kMenuSetAsWindowMenu = "menu:set_as_window_menu";           // a window's own menu bar
inline constexpr std::string_view kMenuSetAsAppWindowsMenu = "menu:set_as_app_windows_menu";  // the "Window" submenu
inline constexpr std::string_view kMenuSetAsAppHelpMenu = "menu:set_as_app_help_menu";
// The item keys come in read and set pairs (text, enabled, checked), plus setters with no read key
// here: set_accelerator and set_icon.
inline constexpr std::string_view kMenuText = "menu:text";
inline constexpr std::string_view kMenuSetText = "menu:set_text";
inline constexpr std::string_view kMenuIsEnabled = "menu:is_enabled";
inline constexpr std::string_view kMenuSetEnabled = "menu:set_enabled";
inline constexpr std::string_view kMenuSetAccelerator = "menu:set_accelerator";
inline constexpr std::string_view kMenuIsChecked = "menu:is_checked";
inline constexpr std::string_view kMenuSetChecked = "menu:set_checked";
inline constexpr std::string_view kMenuSetIcon = "menu:set_icon";

// Resources held by the page through handles (menus, menu items).
inline constexpr std::string_view kResourcesClose = "resources:close";

// Dialogs and the file system.
inline constexpr std::string_view kDialogOpen = "dialog:open";
// read_file and stat are the only fs keys named here. fstat, lstat, read, read_text_file and the
// other fs operations are listed in kRefusedOperations instead.
inline constexpr std::string_view kFsReadFile = "fs:read_file";
inline constexpr std::string_view kFsStat = "fs:stat";

// Operations of the framework and its facilities that no window is granted. Nothing
// implements them; they are listed so the refusal can be checked by name.
inline constexpr std::string_view kRefusedOperations[] = {
    // Application
    "app:show",
    "app:hide",
    "app:exit",
    "app:default_window_icon",
    "app:fetch_data_store_identifiers",
    "app:remove_data_store",
    "app:set_app_theme",
    "app:set_dock_visibility",
    // Windows
    "window:create",
    "window:center",
    "window:destroy",
    "window:hide",
    "window:maximize",
    "window:unmaximize",
    "window:request_user_attention",
    "window:set_always_on_top",
    "window:set_always_on_bottom",
    "window:set_badge_count",
    "window:set_badge_label",
    "window:set_closable",
    "window:set_maximizable",
    "window:set_minimizable",
    "window:set_resizable",
    "window:set_focusable",
    "window:set_enabled",
    "window:set_content_protected",
    "window:set_cursor_grab",
    "window:set_cursor_icon",
    "window:set_cursor_position",
    "window:set_cursor_visible",
    "window:set_ignore_cursor_events",
    "window:set_decorations",
    "window:set_effects",
    "window:set_fullscreen",
    "window:set_fullscreen_on_monitor",
    "window:set_simple_fullscreen",
    "window:set_icon",
    "window:set_overlay_icon",
    "window:set_min_size",
    "window:set_max_size",
    "window:set_size_constraints",
    "window:set_size",
    "window:set_position",
    "window:set_progress_bar",
    "window:set_shadow",
    "window:set_skip_taskbar",
    "window:set_title_bar_style",
    "window:set_visible_on_all_workspaces",
    "window:start_resize_dragging",
    // Web views
    "webview:create",
    "webview:get_all_webviews",
    "webview:close",
    "webview:print",
    "webview:reparent",
    "webview:set_focus",
    "webview:set_position",
    "webview:set_size",
    "webview:set_zoom",
    "webview:show",
    "webview:hide",
    "webview:set_background_color",
    "webview:clear_all_browsing_data",
    // Images
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // Paths
    "path:resolve_directory",
    "path:resolve",
    "path:normalize",
    "path:join",
    "path:dirname",
    "path:extname",
    "path:basename",
    "path:is_absolute",
    // Tray
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_menu",
    "tray:set_tooltip",
    "tray:set_title",
    "tray:set_visible",
    // Dialogs: the save panel, and the message dialog behind alert/ask/confirm
    "dialog:save",
    "dialog:message",
    // File system
    "fs:write_file",
    "fs:write_text_file",
    "fs:create",
    "fs:open",
    "fs:read",
    "fs:write",
    "fs:read_text_file",
    "fs:read_text_file_lines",
    "fs:read_text_file_lines_next",
    "fs:remove",
    "fs:rename",
    "fs:copy_file",
    "fs:mkdir",
    "fs:read_dir",
    "fs:truncate",
    "fs:ftruncate",
    "fs:seek",
    "fs:fstat",
    "fs:lstat",
    "fs:watch",
    "fs:unwatch",
    "fs:exists",
    "fs:size",
    "fs:start_accessing_security_scoped_resource",
    "fs:stop_accessing_security_scoped_resource",
    // Updater facility: the page updates through the shell's own commands
    "updater:check",
    "updater:download",
    "updater:install",
    "updater:download_and_install",
};

}  // namespace pexora::platform::ops
