/*
 * Wraps one GTK application window around a WebKit web view and turns GTK, GDK and X11 signals
 * into WindowEvents passed to a single handler. build() assembles the widgets and connects each
 * callback through a weak reference, so a signal that arrives after the GtkWin is gone does
 * nothing. Surface handlers are attached on realize and removed on unrealize, on destruction or in
 * the destructor. on_destroyed clears window_ and view_, after which queries return the gone
 * error. Geometry methods convert logical GTK sizes to physical pixels through scale(), adding
 * shadow margins and X11 frame extents, and hide()/show() carry maximized and fullscreen state
 * across.
 */
#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/framework.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/gtk/x11_geometry.hpp"

namespace pexora::platform::gtk {

namespace {

// Error text for calls made after on_destroyed has cleared window_.
constexpr const char* kGone = "the window is gone";
// Shown as the overlay menu button's tooltip and set as its accessible label.
constexpr const char* kMenuButtonName = "主菜单";

using WeakWin = std::weak_ptr<GtkWin>;

// Connects `callback` with the window, held weakly, as its data.
gulong connect_weak(gpointer instance, const char* signal, GCallback callback, const std::shared_ptr<GtkWin>& win) {
  // Each connection gets its own heap WeakWin, deleted by the destroy notify when the handler is
  // disconnected or the instance finalized. Because the reference is weak, it never keeps the
  // GtkWin alive, and lock() yields null once the object is gone.
  return g_signal_connect_data(
      instance, signal, callback, new WeakWin(win), [](gpointer p, GClosure*) { delete static_cast<WeakWin*>(p); },
      GConnectFlags(0));
}

// The window a callback was connected for, while it lives.
std::shared_ptr<GtkWin> lock(gpointer data) { return static_cast<WeakWin*>(data)->lock(); }

// Transparent windows and the sidebar material behind the page.
void install_css() {
  // Runs once per process: the first build() installs the provider on the default display and
  // later windows share it.
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "window.pexora-transparent { background: none; }\n"
                                  ".pexora-backdrop:not(.sidebar) { background: none; }\n"
                                  ".pexora-backdrop.sidebar { border-style: none; }\n"
                                  ".pexora-controls { background: none; }\n"
                                  "window.pexora-starting { box-shadow: none; border-radius: 0; }\n",
                                  -1);
  // Application priority lets these rules override the theme's own backgrounds for windows, the
  // backdrop box and the window controls.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Drops the reference from gtk_css_provider_new; the display keeps the provider in use.
  g_object_unref(css);
}

// Window chrome over the page is shown once the page has loaded: drawing it first (its
// icons, its shaders) delays the page. A web process that ended before that shows it too.
void show_after_load(WebKitWebView* view, GtkWidget* widget) {
  // Hidden until the page finishes. g_signal_connect_object disconnects these handlers when the
  // widget is finalized, so they never touch a freed widget.
  gtk_widget_set_visible(widget, FALSE);
  // Later navigations finish again and set it visible again, which changes nothing once it is
  // shown.
  g_signal_connect_object(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                            if (event == WEBKIT_LOAD_FINISHED) gtk_widget_set_visible(GTK_WIDGET(w), TRUE);
                          }),
                          widget, G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "web-process-terminated",
                          G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer w) {
                            gtk_widget_set_visible(GTK_WIDGET(w), TRUE);
                          }),
                          widget, G_CONNECT_DEFAULT);
}

// The drawn frame's shadows and rounded corners need shaders of their own, whose
// compiling at the first frame delays the page; they come once the page has loaded (or
// its web process ended), as a shadow changes when the window loses focus.
void decorate_after_load(WebKitWebView* view, GtkWidget* window) {
  // The class strips the shadow and rounded corners (see install_css) until either handler below
  // removes it.
  gtk_widget_add_css_class(window, "pexora-starting");
  g_signal_connect_object(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer w) {
                            if (event == WEBKIT_LOAD_FINISHED)
                              gtk_widget_remove_css_class(GTK_WIDGET(w), "pexora-starting");
                          }),
                          window, G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "web-process-terminated",
                          G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer w) {
                            gtk_widget_remove_css_class(GTK_WIDGET(w), "pexora-starting");
                          }),
                          window, G_CONNECT_DEFAULT);
}

}  // namespace

// title_ keeps the title without the edited mark that apply_title adds; it is copied from config_,
// as the parameter has already been moved from.
GtkWin::GtkWin(GtkApp& app, WindowConfig config) : app_(app), config_(std::move(config)), title_(config_.title) {}

// Releases the frame-clock and surface references this object still holds and disconnects their
// handlers.
GtkWin::~GtkWin() {
  cancel_state_restore();
  disconnect_surface();
}

// Guard for each mutating operation: the thread check comes first, then whether on_destroyed has
// cleared window_. A Status that converts to false carries the reason.
Status GtkWin::alive() const {
  if (!app_.on_main_thread("a window operation")) return make_error("window operations run on the main thread");
  if (!window_) return make_error(kGone);
  return {};
}

// Returns 1.0 once the window is gone. A realized window reads the factor from its surface; before
// that, the widget's factor is used. At 2, a width of 800 logical pixels is 1600 physical.
double GtkWin::scale() const {
  if (!window_) return 1.0;
  if (GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_))) return gdk_surface_get_scale_factor(s);
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

// Must be called on a GtkWin already owned by a std::shared_ptr, as shared_from_this() throws
// otherwise; the callbacks below receive a weak reference to it.
Status GtkWin::build() {
  install_css();
  const auto self = shared_from_this();
  window_ = GTK_WINDOW(gtk_application_window_new(app_.gtk_app()));
  app_.apply_window_icon(window_);
  // With an overlay title bar the menu bar is not shown in the window; the menu button built below
  // opens it instead.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), !config_.overlay_titlebar);
  apply_title();
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_decorated(window_, config_.decorations);
  gtk_window_set_deletable(window_, config_.closable);
  if (config_.transparent) gtk_widget_add_css_class(GTK_WIDGET(window_), "pexora-transparent");

  // root_box_ holds the optional menu bar (set_menu_bar prepends it) above the overlay; its
  // allocation is what inner_size and inner_position report as content.
  root_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The minimum goes on the content box, not the window, so the frame is not counted; a missing
  // side stays -1 (unset). Example: min_width 399.6 and no min_height give a request of 400 x -1.
  if (config_.min_width || config_.min_height) {
    gtk_widget_set_size_request(root_box_, config_.min_width ? static_cast<int>(std::lround(*config_.min_width)) : -1,
                                config_.min_height ? static_cast<int>(std::lround(*config_.min_height)) : -1);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_vexpand(overlay, TRUE);
  gtk_widget_set_hexpand(overlay, TRUE);
  backdrop_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(backdrop_, "pexora-backdrop");
  // An extra reference keeps the view alive after the window drops it; on_destroyed releases it
  // last, after the Destroyed event.
  view_ = create_web_view(app_, config_);
  g_object_ref(view_);
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
  gtk_box_append(GTK_BOX(backdrop_), GTK_WIDGET(view_));
  gtk_overlay_set_child(GTK_OVERLAY(overlay), backdrop_);
  gtk_box_append(GTK_BOX(root_box_), overlay);
  gtk_window_set_child(window_, root_box_);

  // An empty, hidden title bar widget replaces the default one.
  if (config_.overlay_titlebar || config_.hidden_title) {
    // No drawn title bar: the page reaches the top edge.
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_visible(empty, FALSE);
    gtk_window_set_titlebar(window_, empty);
  }
  // Without decorations no window buttons are drawn, even with an overlay title bar.
  if (config_.overlay_titlebar && config_.decorations) {
    decorate_after_load(view_, GTK_WIDGET(window_));
    GtkWidget* controls = gtk_window_controls_new(GTK_PACK_START);
    // Close, minimize and maximize all sit on the start side; nothing follows the colon, so the
    // end side stays empty.
    gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), "close,minimize,maximize:");
    gtk_widget_add_css_class(controls, "pexora-controls");
    gtk_widget_set_halign(controls, GTK_ALIGN_START);
    gtk_widget_set_valign(controls, GTK_ALIGN_START);
    // The controls and the menu button share this margin, the controls from the start edge and the
    // button from the end edge. Without a configured position it is 16 by 18.
    PhysicalPosition at = config_.traffic_light_position.value_or(PhysicalPosition{16, 18});
    gtk_widget_set_margin_start(controls, at.x);
    gtk_widget_set_margin_top(controls, at.y);
    show_after_load(view_, controls);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controls);
    // The menu bar has no room above the page; it opens from a button instead.
    GtkWidget* menu_button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menu_button), "open-menu-symbolic");
    // The window's primary menu: F10 opens it, and an icon alone needs a name for screen
    // readers and a tooltip.
    gtk_menu_button_set_primary(GTK_MENU_BUTTON(menu_button), TRUE);
    gtk_widget_set_tooltip_text(menu_button, kMenuButtonName);
    gtk_accessible_update_property(GTK_ACCESSIBLE(menu_button), GTK_ACCESSIBLE_PROPERTY_LABEL, kMenuButtonName, -1);
    gtk_widget_add_css_class(menu_button, "flat");
    gtk_widget_set_halign(menu_button, GTK_ALIGN_END);
    gtk_widget_set_valign(menu_button, GTK_ALIGN_START);
    gtk_widget_set_margin_end(menu_button, at.x);
    gtk_widget_set_margin_top(menu_button, at.y);
    // Built on first use: a popover of the whole menu bar costs start-up time.
    gtk_menu_button_set_create_popup_func(
        GTK_MENU_BUTTON(menu_button),
        [](GtkMenuButton* button, gpointer app) {
          // The model is the application's whole menu bar; once it is set, the button has a model
          // and opens it directly.
          gtk_menu_button_set_menu_model(button, gtk_application_get_menubar(GTK_APPLICATION(app)));
        },
        app_.gtk_app(), nullptr);
    // Stored on the GtkWindow so the button can be found from the window alone.
    g_object_set_data(G_OBJECT(window_), "pexora-menu-button", menu_button);
    show_after_load(view_, menu_button);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), menu_button);
  }

  if (config_.drag_drop_enabled) {
    // Accepts file lists as a copy; the capture phase lets the overlay see the drop before the web
    // view beneath it.
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    connect_weak(drop, "drop",
                 G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer data) -> gboolean {
                   auto win = lock(data);
                   // Returning FALSE refuses the drop: the window was destroyed, or the value is
                   // not a file list.
                   if (!win || !win->window_ || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
                   std::vector<std::string> paths;
                   auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
                   GSList* list = gdk_file_list_get_files(files);
                   for (GSList* l = list; l; l = l->next) {
                     // Files with no local path give null and are skipped; if none has one, the
                     // drop is refused below.
                     if (char* p = g_file_get_path(G_FILE(l->data))) {
                       paths.emplace_back(p);
                       g_free(p);
                     }
                   }
                   // Only the list cells are freed; the GFile objects belong to the GdkFileList.
                   g_slist_free(list);
                   if (paths.empty()) return FALSE;
                   // The router gets the paths first; the DragDrop event itself carries none.
                   win->app_.router().on_paths_dropped(win->app_, paths);
                   win->raise(WindowEventKind::DragDrop);
                   return TRUE;
                 }),
                 self);
    gtk_widget_add_controller(overlay, GTK_EVENT_CONTROLLER(drop));
  }

  // Remember where the pointer went down, for dragging the window and context menus.
  GtkGesture* click = gtk_gesture_click_new();
  // Button 0 listens to every mouse button, so right clicks are recorded too.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  // Capture phase: the press is recorded before WebKit handles the event.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect_weak(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer data) {
                 auto win = lock(data);
                 if (!win) return;
                 Press p;
                 // Device, button and event time are what start_dragging passes to
                 // gdk_toplevel_begin_move. x and y are in view_ coordinates, because the gesture
                 // is attached to the view.
                 p.device = gtk_event_controller_get_current_event_device(GTK_EVENT_CONTROLLER(g));
                 p.button = static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g)));
                 p.x = x;
                 p.y = y;
                 p.time = gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(g));
                 // Only the latest press is kept, replacing any earlier one.
                 win->press_ = p;
               }),
               self);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(click));

  // Menu keys run in the bubble phase: a key reaches them only when the web view lets it
  // go, which WebKit does by dispatching the event again once the page left it unhandled
  // (no preventDefault()). So the page's keydown always comes first.
  GtkEventController* keys = gtk_shortcut_controller_new_for_model(app_.menus().shortcuts());
  // The shortcut model comes from the app's menus, so each window built here answers the same
  // accelerators.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);

  // The Window menus list the shown windows by title.
  for (const char* property : {"notify::visible", "notify::title"})
    connect_weak(window_, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                   // On each change the list is rebuilt through the app's menus.
                   if (auto win = lock(data)) win->app_.menus().refresh_window_list();
                 }),
                 self);

  // The listeners of a page that gave way go with it when the new one commits.
  connect_weak(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                 // Only a commit clears page_on_its_way_, which load_page sets. Until then
                 // page_hears answers false, so events do not reach listeners left by the page
                 // being replaced.
                 if (event != WEBKIT_LOAD_COMMITTED) return;
                 if (auto win = lock(data)) win->page_on_its_way_ = false;
               }),
               self);
  // Closing, destruction, focus, realize and unrealize route through static members that lock the
  // weak reference first.
  connect_weak(window_, "close-request", G_CALLBACK(on_close_request), self);
  connect_weak(window_, "destroy", G_CALLBACK(on_destroy), self);
  connect_weak(window_, "notify::is-active", G_CALLBACK(on_active), self);
  connect_weak(window_, "realize", G_CALLBACK(on_realize), self);
  connect_weak(window_, "unrealize", G_CALLBACK(on_unrealize), self);

  // The default size is set before loading and presenting, so the first map already has it.
  set_logical_inner_size(config_.width, config_.height);
  if (config_.theme) (void)set_theme(config_.theme);
  // Pages are loaded from kLocalOrigin: a url of "index.html" becomes kLocalOrigin followed by
  // "/index.html".
  std::string url = std::string(kLocalOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (config_.visible) {
    // An invisible window stays unmapped until show().
    gtk_window_present(window_);
  }
  if (app_.diagnostics()) {
    // Flushed at once so a process reading stdout through a pipe sees the line without waiting for
    // the buffer.
    std::printf("PEXORA_WINDOW_CREATED %s\n", config_.label.c_str());
    std::fflush(stdout);
  }
  return {};
}

// The surface exists from realize on, so the surface handlers are connected here.
void GtkWin::on_realize(GtkWidget*, gpointer data) {
  if (auto win = lock(data); win && win->window_) win->connect_surface();
}

// The surface goes when the window is unrealized (on its way to destruction): the
// handlers come off while it is still there.
void GtkWin::on_unrealize(GtkWidget*, gpointer data) {
  if (auto win = lock(data)) win->disconnect_surface();
}

// Disconnecting first keeps a second realize from doubling the handlers; the reference held in
// surface_ lets disconnect_surface reach the surface later.
void GtkWin::connect_surface() {
  disconnect_surface();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface) return;
  const auto self = shared_from_this();
  surface_ = GDK_SURFACE(g_object_ref(surface));
  // Layout reports the surface size; on_layout raises Resized only when it changed.
  layout_handler_ = connect_weak(surface, "layout", G_CALLBACK(+[](GdkSurface*, int w, int h, gpointer data) {
                                   if (auto win = lock(data)) win->on_layout(w, h);
                                 }),
                                 self);
  scale_handler_ = connect_weak(surface, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                  if (auto win = lock(data)) win->raise(WindowEventKind::ScaleFactorChanged);
                                }),
                                self);
  // The callback holds the window weakly; on_configured raises Moved only when the outer position
  // changed.
  xevent_handler_ = x11_watch_configure(surface, [weak = WeakWin(self)] {
    if (auto win = weak.lock()) win->on_configured();
  });
  // Centering is done only on X11, in physical pixels from the monitor's logical geometry.
  // Example: a 1280 x 720 monitor at scale 2 and an 800 x 600 window give x = 480 * 2 / 2 = 480
  // and y = 120. A window larger than the monitor is clamped to 0.
  if (config_.centered && is_x11(gdk_surface_get_display(surface))) {
    if (GdkMonitor* m = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface)) {
      GdkRectangle geo;
      gdk_monitor_get_geometry(m, &geo);
      const int s = gdk_monitor_get_scale_factor(m);
      const int x = geo.x * s + (geo.width - static_cast<int>(config_.width)) * s / 2;
      const int y = geo.y * s + (geo.height - static_cast<int>(config_.height)) * s / 2;
      (void)x11_move_surface(surface, std::max(0, x), std::max(0, y));
    }
  }
}

// A pending state restore is cancelled too. Handlers come off before surface_ is released, and the
// ids are zeroed, so a later call returns early at the surface_ check.
void GtkWin::disconnect_surface() {
  cancel_state_restore();
  if (!surface_) return;
  g_signal_handler_disconnect(surface_, layout_handler_);
  g_signal_handler_disconnect(surface_, scale_handler_);
  x11_unwatch(gdk_surface_get_display(surface_), xevent_handler_);
  layout_handler_ = scale_handler_ = xevent_handler_ = 0;
  g_clear_object(&surface_);
}

void GtkWin::on_configured() {
  if (!window_) return;
  auto pos = outer_position();
  if (!pos) return;
  // The first configure always raises Moved, since last_position_ starts empty; repeats at the
  // same place raise nothing.
  if (last_position_ && last_position_->x == pos->x && last_position_->y == pos->y) return;
  last_position_ = *pos;
  raise(WindowEventKind::Moved);
}

void GtkWin::on_layout(int width, int height) {
  // Repeated layouts with an unchanged size raise no Resized.
  if (width == last_width_ && height == last_height_) return;
  last_width_ = width;
  last_height_ = height;
  raise(WindowEventKind::Resized);
}

// Returning TRUE stops GTK from closing. The event's callback sets prevented, and the handler is
// copied first, as it may replace itself while running. Without a handler the close goes ahead.
gboolean GtkWin::on_close_request(GtkWindow*, gpointer data) {
  auto win = lock(data);
  bool prevented = false;
  if (win && win->handler_) {
    WindowEvent event{WindowEventKind::CloseRequested, [&prevented] { prevented = true; }};
    auto handler = win->handler_;
    handler(event);
  }
  return prevented ? TRUE : FALSE;
}

void GtkWin::on_destroy(GtkWidget*, gpointer data) {
  if (auto win = lock(data)) win->on_destroyed();
}

// Runs once, since window_ is null on any later call. The strong reference keeps this object alive
// through the calls below. window_ and view_ are cleared before the Destroyed event, so the
// handler and any later call see the gone errors, and the view is released last.
void GtkWin::on_destroyed() {
  if (!window_) return;
  auto keep = shared_from_this();
  disconnect_surface();
  WebKitWebView* v = view_;
  window_ = nullptr;
  view_ = nullptr;
  raise(WindowEventKind::Destroyed);
  app_.window_destroyed(*this);
  if (v) g_object_unref(v);
}

// Fires on both gaining and losing focus; the current value picks Focused or Unfocused.
void GtkWin::on_active(GObject*, GParamSpec*, gpointer data) {
  auto win = lock(data);
  if (!win || !win->window_) return;
  win->raise(gtk_window_is_active(win->window_) ? WindowEventKind::Focused : WindowEventKind::Unfocused);
}

void GtkWin::raise(WindowEventKind kind) {
  if (!handler_) return;
  auto handler = handler_;  // the handler may replace itself
  WindowEvent event{kind, {}};
  handler(event);
}

void GtkWin::set_event_handler(std::function<void(WindowEvent&)> handler) { handler_ = std::move(handler); }

Status GtkWin::show() {
  if (auto st = alive(); !st) return st;
  GtkWidget* widget = GTK_WIDGET(window_);
  // Already visible: nothing to do. hidden_state_ is set only by hide(), so a first show presents
  // the window plainly.
  if (gtk_widget_get_visible(widget)) return {};
  if (hidden_state_ && is_x11(gtk_widget_get_display(widget))) {
    // The window manager takes the state with the window's mapping.
    const HiddenState state = *std::exchange(hidden_state_, std::nullopt);
    if (state.maximized) gtk_window_maximize(window_);
    if (state.fullscreen) gtk_window_fullscreen(window_);
  } else if (hidden_state_) {
    // A Wayland toplevel asked to be maximised or full screen before its first frame may
    // get a size of 0 x 0 (weston), and the compositor then ends the connection over the
    // first frame's size: the window comes back plain and takes its state once that frame
    // is on screen.
    gtk_window_unmaximize(window_);
    gtk_window_unfullscreen(window_);
  }
  gtk_widget_set_visible(widget, TRUE);
  // On the non-X11 path the saved state is applied after the first frame; the X11 branch has
  // already cleared hidden_state_, so this step is skipped there.
  if (hidden_state_) restore_state_after_frame();
  return {};
}

Status GtkWin::hide() {
  if (auto st = alive(); !st) return st;
  GtkWidget* widget = GTK_WIDGET(window_);
  // Already hidden: nothing to do, and the saved state stays as it was.
  if (!gtk_widget_get_visible(widget)) return {};
  // A window hidden before its state came back keeps the state it is waiting for.
  if (!restore_handler_)
    hidden_state_ = HiddenState{static_cast<bool>(gtk_window_is_maximized(window_)),
                                static_cast<bool>(gtk_window_is_fullscreen(window_))};
  // A pending restore must not fire on a hidden window; the state it would have applied stays in
  // hidden_state_ for the next show.
  cancel_state_restore();
  gtk_widget_set_visible(widget, FALSE);
  return {};
}

// Without a surface or frame clock nothing is scheduled; hidden_state_ then stays set and the next
// show() uses it.
void GtkWin::restore_state_after_frame() {
  cancel_state_restore();
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  GdkFrameClock* clock = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
  if (!clock) return;
  restore_clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  // The toolkit commits the frame in its own after-paint handler, connected before this one.
  restore_handler_ = connect_weak(restore_clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                    auto win = lock(data);
                                    if (!win || !win->window_) return;
                                    // One-shot: the handler disconnects itself before applying the
                                    // state, and the state is taken out so it applies once.
                                    win->cancel_state_restore();
                                    const auto state = std::exchange(win->hidden_state_, std::nullopt);
                                    if (!state) return;
                                    if (state->maximized) gtk_window_maximize(win->window_);
                                    if (state->fullscreen) gtk_window_fullscreen(win->window_);
                                  }),
                                  shared_from_this());
}

// With nothing pending it returns at once; otherwise the handler comes off before the clock
// reference is dropped.
void GtkWin::cancel_state_restore() {
  if (!restore_clock_) return;
  g_signal_handler_disconnect(restore_clock_, restore_handler_);
  restore_handler_ = 0;
  g_clear_object(&restore_clock_);
}

Status GtkWin::minimize() {
  if (auto st = alive(); !st) return st;
  gtk_window_minimize(window_);
  return {};
}

Status GtkWin::unminimize() {
  if (auto st = alive(); !st) return st;
  gtk_window_unminimize(window_);
  return {};
}

Status GtkWin::maximize() {
  if (auto st = alive(); !st) return st;
  gtk_window_maximize(window_);
  return {};
}

Status GtkWin::unmaximize() {
  if (auto st = alive(); !st) return st;
  gtk_window_unmaximize(window_);
  return {};
}

Status GtkWin::set_focus() {
  if (auto st = alive(); !st) return st;
  // Brought forward for a launch: its startup id lets the window take the focus and ends
  // the launcher's busy cursor.
  if (auto id = app_.take_launch_startup_id()) gtk_window_set_startup_id(window_, id->c_str());
  // Presenting maps a hidden window and raises it.
  gtk_window_present(window_);
  return {};
}

Status GtkWin::set_fullscreen(bool on) {
  if (auto st = alive(); !st) return st;
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
  return {};
}

namespace {
// A window not yet on screen, or whose surface is not a toplevel, counts as not in that state
// rather than as an error; only a destroyed window is an error.
Result<bool> toplevel_state(GtkWindow* w, GdkToplevelState flag) {
  if (!w) return make_error(kGone);
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w));
  if (!s || !GDK_IS_TOPLEVEL(s)) return false;
  return (gdk_toplevel_get_state(GDK_TOPLEVEL(s)) & flag) != 0;
}
}  // namespace

// Minimized is read from the surface's toplevel state; the queries below read the GtkWindow.
Result<bool> GtkWin::is_minimized() const { return toplevel_state(window_, GDK_TOPLEVEL_STATE_MINIMIZED); }

Result<bool> GtkWin::is_maximized() const {
  if (!window_) return make_error(kGone);
  return static_cast<bool>(gtk_window_is_maximized(window_));
}

Result<bool> GtkWin::is_fullscreen() const {
  if (!window_) return make_error(kGone);
  return static_cast<bool>(gtk_window_is_fullscreen(window_));
}

Result<bool> GtkWin::is_visible() const {
  if (!window_) return make_error(kGone);
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<bool> GtkWin::is_focused() const {
  if (!window_) return make_error(kGone);
  return static_cast<bool>(gtk_window_is_active(window_));
}

Result<double> GtkWin::scale_factor() const {
  if (!window_) return make_error(kGone);
  return scale();
}

Result<PhysicalPosition> GtkWin::surface_origin() const {
  if (!window_) return make_error(kGone);
  GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(window_));
  // Before realization there is no surface, and the origin is an error rather than a guess.
  if (!s) return make_error("the window is not on screen");
  return x11_surface_origin(s);
}

// The shadow around a client-side decorated window lies inside the surface but outside
// the window's frame.
static GtkBorder shadow_of(GtkWindow* window) {
  GtkBorder margin{0, 0, 0, 0};
  // The margin is in logical pixels; callers multiply it by scale().
  gtk_style_context_get_margin(gtk_widget_get_style_context(GTK_WIDGET(window)), &margin);
  return margin;
}

// Frame position = surface origin + shadow, minus the window manager's frame (indexes 0 and 2 are
// taken as left and top). Example: origin (100, 50), shadow 20 by 15 at scale 1, and extents of
// left 2 and top 30 give (118, 35).
Result<PhysicalPosition> GtkWin::outer_position() const {
  auto origin = surface_origin();
  if (!origin) return origin;
  const GtkBorder shadow = shadow_of(window_);
  const double s = scale();
  PhysicalPosition p{origin->x + static_cast<int>(std::lround(shadow.left * s)),
                     origin->y + static_cast<int>(std::lround(shadow.top * s))};
  if (auto ext = x11_frame_extents(gtk_native_get_surface(GTK_NATIVE(window_)))) {
    p.x -= static_cast<int>((*ext)[0]);
    p.y -= static_cast<int>((*ext)[2]);
  }
  return p;
}

// The surface transform is where the window sits inside its surface (past the shadow); root_box_'s
// point in the window adds the title bar, and both are scaled together. Example: transform (20,
// 15), box at (0, 37), scale 1 and origin (100, 50) give (120, 102).
Result<PhysicalPosition> GtkWin::inner_position() const {
  auto origin = surface_origin();
  if (!origin) return origin;
  double tx = 0, ty = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_), &tx, &ty);
  graphene_point_t in{0, 0}, out{0, 0};
  // If the point cannot be computed, the window's own origin is used.
  if (!gtk_widget_compute_point(root_box_, GTK_WIDGET(window_), &in, &out)) out = {0, 0};
  const double s = scale();
  return PhysicalPosition{origin->x + static_cast<int>(std::lround((tx + out.x) * s)),
                          origin->y + static_cast<int>(std::lround((ty + out.y) * s))};
}

// Example: before layout, a request of 800 x 600 with a content minimum of 400 x 300 gives 800 x
// 600, or 1600 x 1200 at scale 2; a larger minimum wins.
Result<PhysicalSize> GtkWin::inner_size() const {
  if (!window_) return make_error(kGone);
  const double s = scale();
  int w = gtk_widget_get_width(root_box_), h = gtk_widget_get_height(root_box_);
  if (w <= 0 || h <= 0) {
    // Not laid out yet (the window manager may tell a move first): the size asked for,
    // as the content's minimum will let it be. The default size would count the frame.
    const auto [min_w, min_h] = content_minimum();
    w = std::max(asked_width_, min_w);
    h = std::max(asked_height_, min_h);
  }
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(std::max(0, w) * s)),
                      static_cast<std::uint32_t>(std::lround(std::max(0, h) * s))};
}

Result<PhysicalSize> GtkWin::outer_size() const {
  if (!window_) return make_error(kGone);
  const double s = scale();
  int w = gtk_widget_get_width(GTK_WIDGET(window_)), h = gtk_widget_get_height(GTK_WIDGET(window_));
  // Before layout the default size stands in, and it includes the drawn frame.
  if (w <= 0 || h <= 0) gtk_window_get_default_size(window_, &w, &h);
  // Frame extents are already physical, so they are added after scaling.
  long extra_w = 0, extra_h = 0;
  if (auto ext = x11_frame_extents(gtk_native_get_surface(GTK_NATIVE(window_)))) {
    extra_w = (*ext)[0] + (*ext)[1];
    extra_h = (*ext)[2] + (*ext)[3];
  }
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(std::max(0, w) * s) + extra_w),
                      static_cast<std::uint32_t>(std::lround(std::max(0, h) * s) + extra_h)};
}

void GtkWin::set_logical_inner_size(double width, double height) {
  // The default size covers the title bar and the window's own frame (a solid frame
  // without a compositor); add what the content does not get. Before the first
  // allocation, measure instead (the frame's style is known once realized).
  GtkWidget* w = GTK_WIDGET(window_);
  int extra_w = 0, extra_h = 0;
  const int ww = gtk_widget_get_width(w), wh = gtk_widget_get_height(w);
  const int cw = gtk_widget_get_width(root_box_), ch = gtk_widget_get_height(root_box_);
  // Example: a window of 820 x 640 with content of 800 x 600 gives an extra 20 x 40, so asking for
  // 1024 x 768 sets a default size of 1044 x 808.
  if (ww > 0 && cw > 0 && wh > 0 && ch > 0) {
    extra_w = std::max(0, ww - cw);
    extra_h = std::max(0, wh - ch);
  } else {
    if (!gtk_widget_get_realized(w)) gtk_widget_realize(w);
    int win_w = 0, win_h = 0, box_w = 0, box_h = 0;
    // Natural sizes of the window and the content are compared; their difference is the frame and
    // title bar.
    gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &win_w, nullptr, nullptr);
    gtk_widget_measure(root_box_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &box_w, nullptr, nullptr);
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, nullptr, &win_h, nullptr, nullptr);
    gtk_widget_measure(root_box_, GTK_ORIENTATION_VERTICAL, -1, nullptr, &box_h, nullptr, nullptr);
    extra_w = std::max(0, win_w - box_w);
    extra_h = std::max(0, win_h - box_h);
  }
  // Kept so inner_size has an answer before the first layout.
  asked_width_ = static_cast<int>(std::lround(width));
  asked_height_ = static_cast<int>(std::lround(height));
  gtk_window_set_default_size(window_, asked_width_ + extra_w, asked_height_ + extra_h);
}

Status GtkWin::set_inner_size(PhysicalSize size) {
  if (auto st = alive(); !st) return st;
  const double s = scale();
  // Physical to logical: 1600 x 1200 at scale 2 asks for 800 x 600; fractions are rounded in
  // set_logical_inner_size.
  set_logical_inner_size(size.width / s, size.height / s);
  return {};
}

std::pair<int, int> GtkWin::content_minimum() const {
  int width = 0, height = 0;
  // Minimum (not natural) sizes of the content box, which include the size request set in build().
  gtk_widget_measure(root_box_, GTK_ORIENTATION_HORIZONTAL, -1, &width, nullptr, nullptr, nullptr);
  gtk_widget_measure(root_box_, GTK_ORIENTATION_VERTICAL, -1, &height, nullptr, nullptr, nullptr);
  return {width, height};
}

std::optional<PhysicalSize> GtkWin::min_inner_size() const {
  // Reported only when a minimum was configured, and then for both sides in physical pixels.
  if (!window_ || !(config_.min_width || config_.min_height)) return std::nullopt;
  // What the content asks for, which may be more than the configured minimum.
  const auto [width, height] = content_minimum();
  const double s = scale();
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(std::max(0, width) * s)),
                      static_cast<std::uint32_t>(std::lround(std::max(0, height) * s))};
}

Status GtkWin::set_outer_position(PhysicalPosition position) {
  if (auto st = alive(); !st) return st;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface) return make_error("the window is not on screen");
  const GtkBorder shadow = shadow_of(window_);
  const double s = scale();
  // Inverse of outer_position: with the numbers given there, (118, 35) gives 118 - 20 + 2 = 100
  // and 35 - 15 + 30 = 50.
  int x = position.x - static_cast<int>(std::lround(shadow.left * s));
  int y = position.y - static_cast<int>(std::lround(shadow.top * s));
  if (auto ext = x11_frame_extents(surface)) {
    x += static_cast<int>((*ext)[0]);
    y += static_cast<int>((*ext)[2]);
  }
  return x11_move_surface(surface, x, y);
}

std::optional<Monitor> GtkWin::monitor() const {
  if (!window_) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface) return std::nullopt;
  // The monitor that holds the surface; none when the display cannot tell.
  GdkMonitor* m = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

Status GtkWin::load_page(const std::string& url) {
  if (auto st = alive(); !st) return st;
  if (!view_) return make_error("the web view is gone");
  // Set before loading so page_hears answers false until the new page commits.
  page_on_its_way_ = true;
  const std::string uri = std::string(kLocalOrigin) + "/" + url;
  webkit_web_view_load_uri(view_, uri.c_str());
  return {};
}

bool GtkWin::page_hears(std::string_view event) const {
  // A gone window, or one between pages, hears nothing; otherwise the router's listeners are
  // matched against this window's label.
  if (!alive() || page_on_its_way_) return false;
  const auto listening = app_.router().listening_webviews(event);
  return std::find(listening.begin(), listening.end(), config_.label) != listening.end();
}

Status GtkWin::close() {
  if (auto st = alive(); !st) return st;
  // This goes through close-request, where the handler may prevent it; destroy() below does not.
  gtk_window_close(window_);
  return {};
}

Status GtkWin::destroy() {
  if (auto st = alive(); !st) return st;
  gtk_window_destroy(window_);
  return {};
}

void GtkWin::apply_title() {
  if (!window_) return;
  // The edited mark goes only on the shown title: "Notes" shows as "• Notes" while title() returns
  // "Notes".
  std::string shown = edited_ ? "• " + title_ : title_;
  gtk_window_set_title(window_, shown.c_str());
}

Status GtkWin::set_title(const std::string& title) {
  if (auto st = alive(); !st) return st;
  title_ = title;
  apply_title();
  return {};
}

Result<std::string> GtkWin::title() const {
  if (!window_) return make_error(kGone);
  return title_;
}

Status GtkWin::set_theme(std::optional<Theme> theme) {
  if (auto st = alive(); !st) return st;
  theme_ = theme;
  // GTK 4 has one dark preference per display: the window set last decides.
  GtkSettings* settings = gtk_settings_get_for_display(gtk_widget_get_display(GTK_WIDGET(window_)));
  // Dark sets the preference to true and any other theme to false; no theme resets it to the
  // display's default.
  if (theme)
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::Dark, nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  // Raised on every call, even when the theme did not change.
  raise(WindowEventKind::ThemeChanged);
  return {};
}

Result<std::optional<Theme>> GtkWin::theme() const {
  if (!window_) return make_error(kGone);
  return theme_;
}

Status GtkWin::set_document_edited(bool edited) {
  if (auto st = alive(); !st) return st;
  edited_ = edited;
  apply_title();
  return {};
}

Status GtkWin::print() {
  if (!window_ || !view_) return make_error("the web view is gone");
  WebKitPrintOperation* op = webkit_print_operation_new(view_);
  GtkPageSetup* setup = gtk_page_setup_new();
  // All four margins are set to zero points.
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin})
    set(setup, 0, GTK_UNIT_POINTS);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(setup);
  // The parent window travels with the operation under its own reference, which is released with
  // the operation.
  g_object_set_data_full(G_OBJECT(op), "pexora-parent", g_object_ref(window_), g_object_unref);
  // The dialog runs its own loop; start it after the caller has answered.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) {
        // The idle source owns the operation's reference and unrefs it when removed; returning
        // G_SOURCE_REMOVE runs the dialog once.
        auto* op = WEBKIT_PRINT_OPERATION(p);
        auto* parent = GTK_WINDOW(g_object_get_data(G_OBJECT(op), "pexora-parent"));
        webkit_print_operation_run_dialog(op, parent);
        return G_SOURCE_REMOVE;
      },
      op, g_object_unref);
  return {};
}

Status GtkWin::start_dragging() {
  if (auto st = alive(); !st) return st;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return make_error("the window is not on screen");
  if (!press_ || !press_->device) return make_error("no pointer press to drag from");
  // Example: a press at (10, 5) in the view, with the view at (0, 0) in the window and a surface
  // transform of (20, 15), starts the move at (30, 20) in surface coordinates.
  graphene_point_t in{static_cast<float>(press_->x), static_cast<float>(press_->y)}, out{0, 0};
  // If the point cannot be mapped, the view coordinates are used as they are.
  if (!gtk_widget_compute_point(GTK_WIDGET(view_), GTK_WIDGET(window_), &in, &out)) out = in;
  double tx = 0, ty = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window_), &tx, &ty);
  // A press recorded with button 0 is passed as button 1.
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press_->device, press_->button ? press_->button : 1, out.x + tx,
                          out.y + ty, press_->time);
  return {};
}

Status GtkWin::set_background_color(std::optional<std::uint32_t> rgba) {
  if (!window_ || !view_) return make_error(kGone);
  GdkRGBA color{1, 1, 1, 1};
  // rgba is packed as 0xRRGGBBAA: 0xff000080 gives red at alpha 128/255. Without a value the color
  // is opaque white, or fully clear for a transparent window.
  if (rgba) {
    color = GdkRGBA{((*rgba >> 24) & 0xff) / 255.0f, ((*rgba >> 16) & 0xff) / 255.0f, ((*rgba >> 8) & 0xff) / 255.0f,
                    (*rgba & 0xff) / 255.0f};
  } else if (config_.transparent) {
    color = GdkRGBA{0, 0, 0, 0};
  }
  webkit_web_view_set_background_color(view_, &color);
  return {};
}

Status GtkWin::apply_sidebar_material() {
  if (auto st = alive(); !st) return st;
  // The theme paints .sidebar, including its :backdrop look while the window is inactive.
  gtk_widget_add_css_class(backdrop_, "sidebar");
  return {};
}

void GtkWin::set_menu_bar(GtkWidget* bar) {
  if (!window_) return;
  // The previous bar comes out first, and a null bar only removes it; prepending puts the new bar
  // above the overlay.
  if (menu_bar_) gtk_box_remove(GTK_BOX(root_box_), menu_bar_);
  menu_bar_ = bar;
  if (bar) gtk_box_prepend(GTK_BOX(root_box_), bar);
}

std::optional<std::pair<double, double>> GtkWin::last_press() const {
  // Coordinates are in the web view's space, as the click gesture recorded them.
  if (!press_) return std::nullopt;
  return std::make_pair(press_->x, press_->y);
}

}  // namespace pexora::platform::gtk
