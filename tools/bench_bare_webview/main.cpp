// A bare GTK 4 + WebKitGTK 6.0 program: one window, one web view, the front-end folder
// served from disk on a custom scheme. It prints "PEXORA_LOAD_FINISHED" when the page has
// loaded and quits: the baseline for the shell's start-up time.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace {

std::string g_root;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string file = g_root + path;
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &data, &length, nullptr)) {
    g_file_get_contents((g_root + "/index.html").c_str(), &data, &length, nullptr);
    file = "index.html";
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(length), g_free);
  const char* type = g_str_has_suffix(file.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(file.c_str(), ".css") ? "text/css"
                                                              : "text/html";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type);
  g_object_unref(stream);
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer app) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("PEXORA_LOAD_FINISHED %s\n", webkit_web_view_get_uri(view));
  std::fflush(stdout);
  g_application_quit(G_APPLICATION(app));
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), app);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <front-end folder>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  GtkApplication* app = gtk_application_new("org.pexora.BareWebView", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
