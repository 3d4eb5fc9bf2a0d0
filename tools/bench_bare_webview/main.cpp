// A bare GTK 4 + WebKitGTK 6.0 program: one window, one web view, pages served on a
// custom scheme. The baseline of the shell's benchmarks:
//   bench_bare_webview <front-end folder>
//     serves the folder, prints "PEXORA_LOAD_FINISHED" when the page has loaded and quits
//     (start-up time);
//   bench_bare_webview --idle <front-end folder>
//     the same, but stays up after load-finished until it is killed (idle wake-ups);
//   bench_bare_webview --roundtrip <calls> <warm-up> <block> [--check-key] [--only <kind>]
//     a page times POST fetches of a small JSON body that the program echoes from a
//     second scheme, with the headers a shell call carries (a call's round trip on the
//     road the shell must take: another scheme than the page's), one after the other and
//     64 at once, and script messages that the program answers with a reply; with
//     --check-key the program compares the key header of each fetch before it answers, as
//     the shell must (WebKit hands a request's headers over only all at once, converted);
//     with --only one of "fetch", "fetch64" and "message" is timed; after the warm-up the
//     page reports "E2E {"kind":"warm"}";
//   bench_bare_webview --read <file>
//     a page fetches the file's bytes into an ArrayBuffer (a large read).
// In the two bench modes the page's result is printed as "E2E {json}" and the program
// stays up until it is killed, so its memory can be read.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_root;
std::string g_mode;  // empty: start-up
std::string g_page;  // the bench page's script
std::string g_file;  // --read
bool g_check_key = false;
std::string g_only;   // --only: the one kind of call timed
bool g_stay = false;  // --idle: up after load-finished
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

void finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* type, bool cross_origin = false) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  if (!cross_origin) {
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type);
  } else {
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", type);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_folder(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string file = g_root + path;
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &data, &length, nullptr)) {
    g_file_get_contents((g_root + "/index.html").c_str(), &data, &length, nullptr);
    file = "index.html";
  }
  const char* type = g_str_has_suffix(file.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(file.c_str(), ".css") ? "text/css"
                                                              : "text/html";
  finish(request, g_bytes_new_take(data, length), type);
}

void serve_bench(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/echo") {
    if (g_check_key) {
      SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
      const char* key = headers ? soup_message_headers_get_one(headers, "Pexora-Invoke-Key") : nullptr;
      if (!key || std::strcmp(key, kKey) != 0) return;
    }
    // The request's body, read whole, answered as it came.
    GByteArray* body = g_byte_array_new();
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
      guint8 buf[4096];
      gssize n;
      while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
        g_byte_array_append(body, buf, static_cast<guint>(n));
      g_object_unref(in);
    }
    finish(request, g_byte_array_free_to_bytes(body), "application/json", true);
  } else if (path == "/file") {
    gchar* data = nullptr;
    gsize length = 0;
    g_file_get_contents(g_file.c_str(), &data, &length, nullptr);
    finish(request, g_bytes_new_take(data, length), "application/octet-stream");
  } else {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>" + g_page + "</script></body></html>";
    finish(request, g_bytes_new(html.data(), html.size()), "text/html");
  }
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  if (g_strcmp0(webkit_uri_scheme_request_get_scheme(request), "bare-ipc") == 0) return serve_bench(request);
  if (g_mode.empty())
    serve_folder(request);
  else
    serve_bench(request);
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer app) {
  if (event != WEBKIT_LOAD_FINISHED || !g_mode.empty()) return;
  std::printf("PEXORA_LOAD_FINISHED %s\n", webkit_web_view_get_uri(view));
  std::fflush(stdout);
  if (!g_stay) g_application_quit(G_APPLICATION(app));
}

void on_result(WebKitUserContentManager*, JSCValue* value, gpointer) {
  char* text = jsc_value_to_string(value);
  std::printf("E2E %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

// The message road's echo: the call's JSON text answered as a reply.
gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* json = jsc_value_object_get_property(value, "json");
  char* text = jsc_value_to_string(json);
  std::string answer = std::string("{\"ok\":true,\"value\":") + text + "}";
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  g_free(text);
  g_object_unref(json);
  return TRUE;
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "bare-ipc", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"bare", "bare-ipc"})
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-ipc");
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench", nullptr);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_result), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), app);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_window_present(GTK_WINDOW(window));
}

// The pages of the bench modes; both report through the "bench" message handler.
// The round trip times, in blocks that take turns: sequential fetches, fetches kept 64
// under way at once (blocks five times as long) and sequential script messages with a
// reply (the shell's second road).
std::string roundtrip_page(const char* calls, const char* warmup, const char* block) {
  return "const ONLY = \"" + g_only + "\";\nconst CALLS = " + calls + ", WARMUP = " + warmup + ", BLOCK = " + block +
         R"JS(;
const KEY = ")JS" +
         std::string(kKey) + R"JS(";
const HEADERS = { "Content-Type": "application/json", "Pexora-Invoke-Key": KEY };
const viaFetch = () => fetch("bare-ipc://localhost/echo", { method: "POST", body: "{}", headers: HEADERS, referrer: "" })
  .then((r) => r.text()).then((t) => JSON.parse(t));
const viaMessage = () => window.webkit.messageHandlers.echo.postMessage({ name: "echo", key: KEY, json: "{}" })
  .then((t) => JSON.parse(t));
const kinds = [
  { label: "fetch", call: viaFetch, inflight: 1, block: BLOCK, blocks: [] },
  { label: "fetch64", call: viaFetch, inflight: 64, block: BLOCK * 5, blocks: [] },
  { label: "message", call: viaMessage, inflight: 1, block: BLOCK, blocks: [] },
];
async function timeBlock(k) {
  let left = k.block;
  const worker = async () => { while (left > 0) { left--; await k.call(); } };
  const start = performance.now();
  await Promise.all(Array.from({ length: Math.min(k.inflight, k.block) }, worker));
  return (performance.now() - start) / k.block;
}
(async () => {
  if (ONLY) kinds.splice(0, kinds.length, ...kinds.filter((k) => k.label === ONLY));
  for (const k of kinds) for (let i = 0; i < WARMUP; i++) await k.call();
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ kind: "warm" }));
  for (let b = 0; b < Math.max(1, Math.round(CALLS / BLOCK)); b++) {
    for (let j = 0; j < kinds.length; j++) {
      const k = kinds[(b + j) % kinds.length];
      k.blocks.push(await timeBlock(k));
    }
  }
  const blocks = {};
  for (const k of kinds) blocks[k.label] = k.blocks;
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ kind: "roundtrip", blocks }));
})();)JS";
}

const char* kReadPage = R"JS((async () => {
  const start = performance.now();
  const buffer = await fetch("bare://localhost/file").then((r) => r.arrayBuffer());
  const ms = performance.now() - start;
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ kind: "read", ms, bytes: buffer.byteLength }));
})();)JS";

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  bool options_ok = true;
  for (int i = 5; first == "--roundtrip" && i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--check-key") {
      g_check_key = true;
    } else if (const std::string kind = i + 1 < argc ? argv[i + 1] : "";
               option == "--only" && (kind == "fetch" || kind == "fetch64" || kind == "message")) {
      g_only = kind;
      ++i;
    } else {
      options_ok = false;
    }
  }
  if (first == "--roundtrip" && argc >= 5 && options_ok) {
    g_mode = "roundtrip";
    g_page = roundtrip_page(argv[2], argv[3], argv[4]);
  } else if (first == "--read" && argc == 3) {
    g_mode = "read";
    g_file = argv[2];
    g_page = kReadPage;
  } else if (argc == 2 && first.rfind("--", 0) != 0) {
    g_root = first;
  } else if (first == "--idle" && argc == 3) {
    g_root = argv[2];
    g_stay = true;
  } else {
    std::fprintf(stderr,
                 "usage: %s <front-end folder> | --idle <front-end folder> | --roundtrip <calls> <warm-up> <block> "
                 "[--check-key] [--only <kind>] | "
                 "--read <file>\n",
                 argv[0]);
    return 2;
  }
  GtkApplication* app = gtk_application_new("org.pexora.BareWebView", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
