#pragma once
// One window with its single web view. The native objects belong to the main thread;
// after the window is destroyed every operation fails with a clear text. Every callback
// handed to GTK holds the window weakly: the emitting objects can outlive it.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/window.hpp"

namespace pexora::platform::gtk {

class GtkApp;

class GtkWin final : public Window, public std::enable_shared_from_this<GtkWin> {
 public:
  GtkWin(GtkApp& app, WindowConfig config);
  ~GtkWin() override;
  // Builds the native window and its web view and loads the page.
  Status build();

  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_focus() override;
  Status set_fullscreen(bool on) override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<double> scale_factor() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalSize> outer_size() const override;
  Status set_inner_size(PhysicalSize size) override;
  std::optional<PhysicalSize> min_inner_size() const override;
  Status set_outer_position(PhysicalPosition position) override;
  std::optional<Monitor> monitor() const override;
  Status load_page(const std::string& url) override;
  bool page_hears(std::string_view event) const override;
  Status close() override;
  Status destroy() override;
  Status set_title(const std::string& title) override;
  Result<std::string> title() const override;
  Status set_theme(std::optional<Theme> theme) override;
  Result<std::optional<Theme>> theme() const override;
  Status set_document_edited(bool edited) override;
  Status print() override;
  Status start_dragging() override;
  Status set_background_color(std::optional<std::uint32_t> rgba) override;
  Status apply_sidebar_material() override;
  void set_event_handler(std::function<void(WindowEvent&)> handler) override;

  GtkWindow* native() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const WindowConfig& config() const { return config_; }
  // Shows `bar` (a menu bar of this window's own menu) above the content, or removes it.
  void set_menu_bar(GtkWidget* bar);
  // Where the pointer last went down on the web view, in the web view's coordinates.
  std::optional<std::pair<double, double>> last_press() const;

 private:
  Status alive() const;
  void set_logical_inner_size(double width, double height);
  // The content's minimum size, logical.
  std::pair<int, int> content_minimum() const;
  void raise(WindowEventKind kind);
  void apply_title();
  void on_destroyed();
  void on_layout(int width, int height);
  void on_configured();
  void connect_surface();
  // Takes this window's handlers and position watch off its surface and the display.
  void disconnect_surface();
  Result<PhysicalPosition> surface_origin() const;
  double scale() const;
  // Puts a window shown again back in the state it was hidden in, once its first frame is
  // on screen.
  void restore_state_after_frame();
  void cancel_state_restore();

  static gboolean on_close_request(GtkWindow*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);

  GtkApp& app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* root_box_ = nullptr;
  GtkWidget* backdrop_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  std::function<void(WindowEvent&)> handler_;
  std::string title_;
  bool edited_ = false;
  std::optional<Theme> theme_;
  int last_width_ = -1, last_height_ = -1;
  int asked_width_ = 0, asked_height_ = 0;  // the logical inner size last asked for
  std::optional<PhysicalPosition> last_position_;
  struct Press {
    GdkDevice* device = nullptr;
    int button = 0;
    double x = 0, y = 0;
    guint32 time = 0;
  };
  std::optional<Press> press_;
  // The realized surface (a reference held while this window's handlers are on it).
  GdkSurface* surface_ = nullptr;
  gulong layout_handler_ = 0, scale_handler_ = 0, xevent_handler_ = 0;
  // The state the window was hidden in, and the frame-clock handler that puts it back.
  struct HiddenState {
    bool maximized = false;
    bool fullscreen = false;
  };
  std::optional<HiddenState> hidden_state_;
  // A page asked for by load_page that has not replaced the shown one yet.
  bool page_on_its_way_ = false;
  GdkFrameClock* restore_clock_ = nullptr;
  gulong restore_handler_ = 0;
};

}  // namespace pexora::platform::gtk
