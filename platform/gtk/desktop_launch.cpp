// What the desktop asks of the running application besides its command line: activation
// (a launcher, `gapplication launch`), documents to open, links to open, and the startup
// id or activation token that lets the window a launch shows take the focus.
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace pexora::platform::gtk {

RunEvent GtkApp::reopen_event() {
  RunEvent event;
  event.kind = RunEventKind::Reopen;
  // A minimised window is not on screen: activation brings it back.
  for (auto& [label, win] : windows_) {
    auto minimized = win->is_minimized();
    if (win->native() && gtk_widget_get_visible(GTK_WIDGET(win->native())) && !(minimized && *minimized))
      event.has_visible_windows = true;
  }
  return event;
}

void GtkApp::on_activate(GApplication*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->started_ || app->finished_) return;
  // Handled while the request is: the window it shows takes the launch's startup id.
  app->note_launch_startup_id();
  RunEvent event = app->reopen_event();
  app->deliver(event);
  app->settle_launch_startup_id();
}

void GtkApp::on_open(GApplication*, GFile** files, int count, const char*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->started_ || app->finished_) return;
  RunEvent event;
  event.kind = RunEventKind::OpenedUrls;
  for (int i = 0; i < count; ++i) {
    if (char* uri = g_file_get_uri(files[i])) {
      event.urls.emplace_back(uri);
      g_free(uri);
    }
  }
  if (!event.urls.empty()) app->deliver_later(std::move(event));
}

void GtkApp::note_launch_startup_id() {
  launch_startup_id_.reset();
  GdkDisplay* display = gdk_display_get_default();
  const char* id = display ? gdk_display_get_startup_notification_id(display) : nullptr;
  // The display keeps the last request's id; one that was handed on already is spent.
  if (!id || !*id || id == spent_startup_id_) return;
  launch_startup_id_ = id;
}

std::optional<std::string> GtkApp::take_launch_startup_id() {
  auto id = std::exchange(launch_startup_id_, std::nullopt);
  if (id) spent_startup_id_ = *id;
  return id;
}

void GtkApp::settle_launch_startup_id() {
  // No window came forward: the launcher's busy cursor ends anyway.
  if (auto id = take_launch_startup_id())
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_notify_startup_complete(display, id->c_str());
}

void GtkApp::open_uri(const std::string& uri, std::function<void(Status)> done) {
  if (!on_main_thread("open_uri")) return;
  // GIO picks the desktop's handler for the scheme, or the OpenURI portal in a sandbox; the
  // display's launch context hands the handler a startup id or activation token. (GTK's
  // own call would also export the window for the portal, which compositors without that
  // protocol refuse.)
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*done)({});
          return;
        }
        std::string text = error ? error->message : "the desktop opened nothing";
        if (error) g_error_free(error);
        (*done)(make_error(text));
      },
      new std::function<void(Status)>(std::move(done)));
  if (context) g_object_unref(context);
}

void GtkApp::emit_when_heard(std::string_view event, const Json& payload) {
  (void)run_on_main([this, event = std::string(event), payload] {
    if (router_->listening_webviews(event).empty())
      router_->hold_unheard(event, payload);
    else
      emit(event, payload);
  });
}

}  // namespace pexora::platform::gtk
