#pragma once
// A window of the application together with its single web view. Every operation
// may be called on the main thread only and reports failure as a value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace pexora::platform {

enum class Theme { Light, Dark };

// A title is cut to this many bytes (at a character boundary): the title bar and the
// window list show far less, and a longer one only costs its size in each layout.
inline constexpr std::size_t kWindowTitleLimit = 1024;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;  // the whole screen
  double scale_factor = 1.0;
};

// The configuration a window is created from.
struct WindowConfig {
  std::string label;
  std::string url;  // page address relative to the shell's own origin
  std::string title;
  double width = 800, height = 600;  // logical inner size
  std::optional<double> min_width, min_height;
  bool resizable = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool centered = false;
  bool transparent = false;
  bool overlay_titlebar = false;  // content reaches the top edge, title hidden
  bool hidden_title = false;
  std::optional<PhysicalPosition> traffic_light_position;  // logical offset of the window buttons
  std::optional<Theme> theme;
  bool drag_drop_enabled = true;  // native drop handling
  bool visible = true;
  bool focused = true;
  bool window_material = false;  // the sidebar material behind a transparent page
};

enum class WindowEventKind {
  CloseRequested,
  Moved,
  Resized,
  Focused,
  Unfocused,
  Destroyed,
  ScaleFactorChanged,
  ThemeChanged,
  DragDrop
};

struct WindowEvent {
  WindowEventKind kind;
  // CloseRequested only: keeps the window.
  std::function<void()> prevent_close;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // A window whose web views all carry its own label.
  virtual bool is_webview_window() const { return true; }

  // A hidden window shown again comes back maximised or in full screen as it went.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_fullscreen(bool on) = 0;

  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<double> scale_factor() const = 0;

  // Physical pixels: outer frame position, inner (content) size.
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Status set_inner_size(PhysicalSize size) = 0;
  // The smallest inner size the window takes at its present scale; nullopt where it has
  // no minimum.
  virtual std::optional<PhysicalSize> min_inner_size() const { return std::nullopt; }
  virtual Status set_outer_position(PhysicalPosition position) = 0;
  // The monitor the platform shows the window on, where it knows one without the
  // window's position (Wayland).
  virtual std::optional<Monitor> monitor() const { return std::nullopt; }

  // Loads `url` (an address of the shell's own origin, as WindowConfig::url) in place of
  // the window's page.
  virtual Status load_page(const std::string& url) = 0;
  // Whether the page the window shows hears `event`: it listens to it and no other page is
  // on its way in.
  virtual bool page_hears(std::string_view event) const = 0;

  // A close request like the user's: raises CloseRequested first.
  virtual Status close() = 0;
  // Destroys the window outright, without a close request.
  virtual Status destroy() = 0;

  virtual Status set_title(const std::string& title) = 0;
  virtual Result<std::string> title() const = 0;
  virtual Status set_theme(std::optional<Theme> theme) = 0;
  virtual Result<std::optional<Theme>> theme() const = 0;
  virtual Status set_document_edited(bool edited) = 0;
  virtual Status print() = 0;
  virtual Status start_dragging() = 0;
  virtual Status set_background_color(std::optional<std::uint32_t> rgba) = 0;
  // Puts the desktop's sidebar material behind the (transparent) page, following the
  // window's active state.
  virtual Status apply_sidebar_material() = 0;

  // One handler per window; events arrive on the main thread.
  virtual void set_event_handler(std::function<void(WindowEvent&)> handler) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace pexora::platform
