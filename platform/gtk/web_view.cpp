#include "platform/gtk/web_view.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/framework.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/page_helpers.hpp"
#include "platform/ipc_json.hpp"

namespace pexora::platform::gtk {

namespace {

constexpr const char* kMessageHandler = "pexoraIpc";

// Keeps a GObject alive for a closure that may die on any thread; the last reference
// is dropped on the main thread.
struct MainRef {
  explicit MainRef(gpointer obj) : obj(g_object_ref(obj)) {}
  ~MainRef() {
    if (g_main_context_is_owner(g_main_context_default())) {
      g_object_unref(obj);
      return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer o) {
          g_object_unref(o);
          return G_SOURCE_REMOVE;
        },
        obj, nullptr);
  }
  MainRef(const MainRef&) = delete;
  MainRef& operator=(const MainRef&) = delete;
  gpointer obj;
};

// `headers` becomes the response's whole header set, so the content type goes into it too.
void finish_response(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                     const std::vector<std::pair<std::string, std::string>>& headers, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool typed = false;
  for (auto& [name, value] : headers) {
    soup_message_headers_append(h, name.c_str(), value.c_str());
    typed = typed || g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    if (!typed) soup_message_headers_append(h, "Content-Type", content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The text's buffer becomes the body as it is, without a copy.
GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void finish_response(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                     const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  GBytes* bytes = bytes_of(std::move(body));
  finish_response(request, status, content_type, headers, bytes);
  g_bytes_unref(bytes);
}

void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(g_quark_from_static_string("pexora-scheme"), 1, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string view_uri(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

// Pages: answered off the main thread by the shell's handler.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  SchemeRequest req;
  req.url = webkit_uri_scheme_request_get_uri(request);
  std::string page = view_uri(webkit_uri_scheme_request_get_web_view(request));
  req.origin = origin_text(page.empty() ? req.url : page);
  auto hold = std::make_shared<MainRef>(request);
  const auto& serve = app->spec().serve_page;
  if (!serve) {
    finish_error(request, "no page handler");
    return;
  }
  app->runtime().spawn([app, hold, req = std::move(req)] {
    auto result = app->spec().serve_page(req);
    auto shared = std::make_shared<Result<SchemeResponse>>(std::move(result));
    (void)app->run_on_main([hold, shared] {
      auto* r = WEBKIT_URI_SCHEME_REQUEST(hold->obj);
      if (!shared->ok()) {
        finish_error(r, shared->error());
        return;
      }
      SchemeResponse& resp = shared->value();
      std::string type;
      for (auto& [name, value] : resp.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
      }
      finish_response(r, resp.status, type, resp.headers, std::move(resp.body));
    });
  });
}

// The request's body as it came; `Container` holds chars or bytes.
template <typename Container>
Container read_body(WebKitURISchemeRequest* request, std::size_t expected) {
  Container body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  body.resize(expected > 0 ? expected : 1024);
  std::size_t used = 0;
  for (;;) {
    if (used == body.size()) {
      // Full, usually at the announced length: the end is found with a small read, so
      // the buffer grows only when more bytes really come.
      char probe[4096];
      gssize n = g_input_stream_read(in, probe, sizeof probe, nullptr, nullptr);
      if (n <= 0) break;
      body.resize(std::max(body.size() * 2, used + static_cast<std::size_t>(n)));
      std::memcpy(body.data() + used, probe, static_cast<std::size_t>(n));
      used += static_cast<std::size_t>(n);
      continue;
    }
    gssize n = g_input_stream_read(in, body.data() + used, body.size() - used, nullptr, nullptr);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  body.resize(used);
  g_object_unref(in);
  return body;
}

std::string header(SoupMessageHeaders* h, const char* name) {
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

std::string reply_body(ReplyValue& v) {
  switch (v.kind) {
    case ReplyValue::Kind::JsonText:
    case ReplyValue::Kind::Bytes:
      return std::move(v.text);
    default:
      return v.value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// What the origin rules need: the page (another origin) may read the answer. The fetch
// sends no credentials, so any origin will do.
const Headers& answer_headers() {
  static const Headers h{{"Access-Control-Allow-Origin", "*"}};
  return h;
}

// The preflight before a page's first call of each name; remembered for ten minutes.
const Headers& preflight_headers() {
  static const Headers h{{"Access-Control-Allow-Origin", "*"},
                         {"Access-Control-Allow-Methods", "POST"},
                         {"Access-Control-Allow-Headers", "Content-Type, Pexora-Invoke-Key"},
                         {"Access-Control-Max-Age", "600"}};
  return h;
}

// The command name exactly as sent: percent escapes decoded to bytes, NUL included.
std::string call_name(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string name = path ? path : "";
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  if (GBytes* bytes = g_uri_unescape_bytes(name.c_str(), -1, nullptr, nullptr)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    name.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  return name;
}

// Hands a received call to the router, with the calling page (main thread).
void route_call(GtkApp& app, WebKitWebView* view, std::string_view key, IncomingCall call) {
  auto win = app.window_of_view(view);
  call.window_label = win ? win->label() : std::string();
  call.webview_label = call.window_label;
  call.origin = origin_of_page(view_uri(view));
  app.router().receive(app, key, std::move(call));
}

// Calls: POST pexora-ipc://localhost/<name>.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_ascii_strcasecmp(method, "OPTIONS") == 0) {
    finish_response(request, 204, "", preflight_headers(), std::string());
    return;
  }
  if (!method || g_ascii_strcasecmp(method, "POST") != 0) {
    finish_response(request, 405, "application/json", answer_headers(), "\"method not allowed\"");
    return;
  }
  const std::string key = header(headers, "Pexora-Invoke-Key");
  const goffset length = headers ? soup_message_headers_get_content_length(headers) : 0;
  const auto expected = static_cast<std::size_t>(std::clamp<goffset>(length, 0, goffset{1} << 30));
  IncomingCall call;
  call.name = call_name(request);
  if (header(headers, "Content-Type").rfind("application/octet-stream", 0) == 0)
    call.body = read_body<std::vector<std::uint8_t>>(request, expected);
  else
    call.body = read_body<std::string>(request, expected);
  auto hold = std::make_shared<MainRef>(request);
  GtkApp* a = app;
  call.reply = Reply([a, hold](ReplyValue v) {
    auto shared = std::make_shared<ReplyValue>(std::move(v));
    (void)a->run_on_main([hold, shared] {
      const bool ok = shared->kind != ReplyValue::Kind::Rejection;
      const char* type = shared->kind == ReplyValue::Kind::Bytes ? "application/octet-stream" : "application/json";
      finish_response(WEBKIT_URI_SCHEME_REQUEST(hold->obj), ok ? 200 : 400, type, answer_headers(),
                      reply_body(*shared));
    });
  });
  route_call(*app, webkit_uri_scheme_request_get_web_view(request), key, std::move(call));
}

// A text property as UTF-8, whole: a NUL inside it stays.
std::string js_string_property(JSCValue* obj, const char* name, bool* present = nullptr) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  bool has = v && jsc_value_is_string(v);
  if (has) {
    if (GBytes* bytes = jsc_value_to_string_as_bytes(v)) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      if (data) out.assign(data, size);
      g_bytes_unref(bytes);
    }
  }
  if (v) g_object_unref(v);
  if (present) *present = has;
  return out;
}

// A reply that WebKit finalizes unanswered settles the page's promise. A call that is
// never answered (a wrong invoke key) must leave it pending, so its reply stays with the
// view until the view goes.
struct HeldReply {
  WebKitScriptMessageReply* reply;
  GWeakRef view;
  bool answered;  // main thread only
};

void release_reply(HeldReply* held) {
  GObject* view = held->answered ? nullptr : G_OBJECT(g_weak_ref_get(&held->view));
  if (view) {
    auto* parked = static_cast<GPtrArray*>(g_object_get_data(view, "pexora-unanswered"));
    if (!parked) {
      parked = g_ptr_array_new_with_free_func(
          [](gpointer r) { webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(r)); });
      g_object_set_data_full(view, "pexora-unanswered", parked, reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
    }
    g_ptr_array_add(parked, held->reply);
    g_object_unref(view);
  } else {
    webkit_script_message_reply_unref(held->reply);
  }
  g_weak_ref_clear(&held->view);
  delete held;
}

// The fallback road: a script message with a reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* script_reply,
                           gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(view), "pexora-app"));
  webkit_script_message_reply_ref(script_reply);
  auto* held = new HeldReply{script_reply, {}, false};
  g_weak_ref_init(&held->view, view);
  auto reply_ref = std::shared_ptr<HeldReply>(held, [](HeldReply* h) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) {
          release_reply(static_cast<HeldReply*>(p));
          return G_SOURCE_REMOVE;
        },
        h, nullptr);
  });
  auto context = std::make_shared<MainRef>(jsc_value_get_context(value));
  auto send = [reply_ref, context](const std::string& text) {
    JSCValue* v = jsc_value_new_string(JSC_CONTEXT(context->obj), text.c_str());
    reply_ref->answered = true;
    webkit_script_message_reply_return_value(reply_ref->reply, v);
    g_object_unref(v);
  };
  // The key first: a call without this run's key gets no answer, whatever else it holds.
  const bool object = jsc_value_is_object(value);
  const std::string key = object ? js_string_property(value, "key") : std::string();
  if (!app) return TRUE;
  IncomingCall call;
  if (object) {
    call.name = js_string_property(value, "name");
    bool has_bytes = false;
    std::string bytes64 = js_string_property(value, "bytes", &has_bytes);
    if (has_bytes) {
      gsize len = 0;
      guchar* raw = g_base64_decode(bytes64.c_str(), &len);
      call.body = std::vector<std::uint8_t>(raw, raw + len);
      g_free(raw);
    } else {
      call.body = js_string_property(value, "json");
    }
  }
  call.reply = Reply([app, send](ReplyValue v) {
    Json r;
    r["ok"] = v.kind != ReplyValue::Kind::Rejection;
    switch (v.kind) {
      case ReplyValue::Kind::Bytes: {
        gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(v.text.data()), v.text.size());
        r["bytes"] = b;
        g_free(b);
        break;
      }
      case ReplyValue::Kind::JsonText: {
        auto parsed = Json::parse(v.text, nullptr, false);
        r["value"] = parsed.is_discarded() ? Json(v.text) : parsed;
        break;
      }
      default:
        r["value"] = std::move(v.value);
    }
    auto text = std::make_shared<std::string>(r.dump(-1, ' ', false, Json::error_handler_t::replace));
    (void)app->run_on_main([send, text] { send(*text); });
  });
  route_call(*app, view, key, std::move(call));
  return TRUE;
}

// Console messages of the page, forwarded by the diagnostics script: WebKit's own
// console switch writes to standard error, the shell promises standard output.
void on_console_message(WebKitUserContentManager*, JSCValue* value, gpointer) {
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::printf("CONSOLE %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

constexpr const char* kConsoleScript = R"JS((function () {
  const post = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pexoraConsole;
  if (!post) return;
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      try {
        post.postMessage(level.toUpperCase() + " " + args.map((a) => {
          if (typeof a === "string") return a;
          try { return JSON.stringify(a); } catch (e) { return String(a); }
        }).join(" "));
      } catch (e) {}
      original(...args);
    };
  }
})();)JS";

// A new document replaces the page: the old page's listeners go with it. Commits and
// the new page's calls travel on the same connection, so none of its calls is lost.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (auto win = app->window_of_view(view)) app->router().page_gone(win->label());
  }
  if (event == WEBKIT_LOAD_FINISHED && std::getenv("PEXORA_BENCH_MARK")) {
    std::printf("PEXORA_LOAD_FINISHED %s\n", view_uri(view).c_str());
    std::fflush(stdout);
  }
}

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  if (auto win = app->window_of_view(view)) app->router().page_gone(win->label());
}

}  // namespace

void register_schemes(GtkApp& app) {
  static bool done = false;
  if (done) return;
  done = true;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

WebKitWebView* create_web_view(GtkApp& app, const WindowConfig& config) {
  register_schemes(app);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    if (source.empty()) return;
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  const char* console = std::getenv("PEXORA_WEBVIEW_CONSOLE");
  const bool diagnostics = console && std::string(console) == "1";
  if (diagnostics) {
    add_script(kConsoleScript);
    webkit_user_content_manager_register_script_message_handler(content, "pexoraConsole", nullptr);
    g_signal_connect(content, "script-message-received::pexoraConsole", G_CALLBACK(on_console_message), nullptr);
  }
  add_script(bridge_script(app.spec().invoke_key));
  for (const auto& s : app.spec().init_scripts) add_script(s);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings,
                                            "web-context", webkit_web_context_get_default(), nullptr));
  g_object_unref(settings);
  g_object_set_data(G_OBJECT(view), "pexora-app", &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  // The content manager may outlive the view: the handler goes with the view.
  g_signal_connect_object(content, "script-message-with-reply-received::pexoraIpc", G_CALLBACK(on_script_message), view,
                          G_CONNECT_DEFAULT);
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), &app);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

}  // namespace pexora::platform::gtk
