#include "platform/gtk/web_view.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/main_work_mark.hpp"
#include "platform/gtk/page_helpers.hpp"
#include "platform/guarded.hpp"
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
    Result<SchemeResponse> result = make_error("no page");
    if (auto failed = run_guarded("a page request", [&] { result = app->spec().serve_page(req); }))
      result = make_error("page request failed: " + *failed);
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

// A body of at most this many bytes is read and parsed at once on the main thread: it is
// already in this process, and reading and parsing it takes less than the trip to a
// worker and back would.
constexpr std::size_t kInlineBody = std::size_t{64} << 10;

// Reads `in` on into `body` until its end or until `body` holds `cap` bytes, with
// blocking reads; answers whether the end was reached, or why the body cannot be read.
template <typename Container>
Result<bool> read_into(GInputStream* in, Container& body, std::size_t cap, const std::string& name) {
  std::size_t used = body.size();
  while (used < cap) {
    if (body.size() == used) body.resize(std::min(cap, std::max<std::size_t>(used * 2, 1024)));
    GError* error = nullptr;
    const gssize n = g_input_stream_read(in, body.data() + used, body.size() - used, nullptr, &error);
    if (n < 0) {
      Error failed = make_error(name + ": the call's body could not be read: " + error->message);
      g_error_free(error);
      return failed;
    }
    if (n == 0) {
      body.resize(used);
      return true;
    }
    used += static_cast<std::size_t>(n);
  }
  body.resize(used);
  return false;
}

std::string header(SoupMessageHeaders* h, const char* name) {
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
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
  static const Headers h{
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "Content-Type, Pexora-Invoke-Key, Pexora-Body-Length, Pexora-Piece"},
      {"Access-Control-Max-Age", "600"}};
  return h;
}

// The command name exactly as sent: percent escapes decoded to bytes, NUL included.
std::string call_name(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string name = path ? path : "";
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  if (name.find('%') == std::string::npos) return name;
  if (GBytes* bytes = g_uri_unescape_bytes(name.c_str(), -1, nullptr, nullptr)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    name.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  return name;
}

// The calling page of a call (main thread).
void set_caller(GtkApp& app, WebKitWebView* view, IncomingCall& call) {
  auto win = app.window_of_view(view);
  call.window_label = win ? win->label() : std::string();
  call.webview_label = call.window_label;
  call.origin = origin_of_page(view_uri(view));
}

// Reads the body of a call whose key is right, then routes it: a small one at once, a
// large one on a worker, which reads the rest and refuses a body over kMaxCallBody.
// `declared` is the length the bridge announced (0: none). Main thread.
template <typename Container>
void receive_body(GtkApp& app, const std::string& key, IncomingCall call, GInputStream* in, std::size_t declared) {
  Container body;
  if (declared <= kInlineBody) {
    // Never more than kInlineBody and one byte here, whatever was announced.
    auto ended = read_into(in, body, kInlineBody + 1, call.name);
    if (!ended) return call.reply.reject(ended.error());
    if (*ended) {
      call.body = std::move(body);
      app.router().receive(app, key, std::move(call));
      return;
    }
  }
  // The stream is dropped on the main thread, where WebKit's objects behind it live.
  auto stream = std::make_shared<MainRef>(in);
  auto start = std::make_shared<Container>(std::move(body));
  app.router().receive_large(app, key, std::move(call), [stream, start, declared](IncomingCall& c) -> Status {
    Container body = std::move(*start);
    body.reserve(std::min(declared, kMaxCallBody) + 1);
    auto ended = read_into(G_INPUT_STREAM(stream->obj), body, kMaxCallBody + 1, c.name);
    if (!ended) return error_of(ended);
    if (!*ended) return make_error(call_too_large(c.name, std::nullopt));
    c.body = std::move(body);
    return {};
  });
}

// One piece of a call's body ("Pexora-Piece: <call> <index> <count>"): read on a
// worker (past kMaxCallPiece it is refused) and kept by the router until the last has
// come. A piece that is not the last is answered 202. Main thread.
template <typename Container>
void receive_piece(GtkApp& app, const std::string& key, IncomingCall&& call, WebKitURISchemeRequest* request,
                   GInputStream* in, const std::string& piece_text) {
  const auto piece = parse_piece(piece_text);
  if (!piece) return call.reply.reject(call.name + ": a piece of the call's body names no call");
  auto stream = in ? std::make_shared<MainRef>(in) : nullptr;
  auto hold = std::make_shared<MainRef>(request);
  app.router().receive_piece(
      app, key, std::move(call), *piece,
      [stream](IncomingCall& c) -> Status {
        Container body;
        if (stream) {
          auto ended = read_into(G_INPUT_STREAM(stream->obj), body, kMaxCallPiece + 1, c.name);
          if (!ended) return error_of(ended);
        }
        c.body = std::move(body);
        return {};
      },
      [hold] { finish_response(WEBKIT_URI_SCHEME_REQUEST(hold->obj), 202, "", answer_headers(), std::string()); });
}

// Calls: POST pexora-ipc://localhost/<name>. The key is compared before anything of the
// body is read; a body longer than a call may carry is refused unread.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  const MainWorkMark mark("fetch-call");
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
  if (!app->router().admits(key)) return;
  // The bridge announces a large body's length, so that one too large is refused unread.
  const std::string announced = header(headers, "Pexora-Body-Length");
  const std::uint64_t declared = g_ascii_strtoull(announced.c_str(), nullptr, 10);
  IncomingCall call;
  call.name = call_name(request);
  set_caller(*app, webkit_uri_scheme_request_get_web_view(request), call);
  auto hold = std::make_shared<MainRef>(request);
  GtkApp* a = app;
  call.reply = Reply([a, hold](ReplyValue v) {
    // Written, and the value freed, where it was answered: only the text reaches the main thread.
    const bool ok = v.kind != ReplyValue::Kind::Rejection;
    const char* type = v.kind == ReplyValue::Kind::Bytes ? "application/octet-stream" : "application/json";
    auto body = std::make_shared<std::string>(reply_body(v));
    (void)a->run_on_main([hold, ok, type, body] {
      finish_response(WEBKIT_URI_SCHEME_REQUEST(hold->obj), ok ? 200 : 400, type, answer_headers(), std::move(*body));
    });
  });
  if (declared > kMaxCallBody) return call.reply.reject(call_too_large(call.name, declared));
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  const bool raw = header(headers, "Content-Type").rfind("application/octet-stream", 0) == 0;
  if (const std::string piece = header(headers, "Pexora-Piece"); !piece.empty()) {
    if (raw)
      receive_piece<std::vector<std::uint8_t>>(*app, key, std::move(call), request, in, piece);
    else
      receive_piece<std::string>(*app, key, std::move(call), request, in, piece);
    if (in) g_object_unref(in);
    return;
  }
  if (!in) {
    call.body = std::string();
    app->router().receive(*app, key, std::move(call));
    return;
  }
  if (raw)
    receive_body<std::vector<std::uint8_t>>(*app, key, std::move(call), in, declared);
  else
    receive_body<std::string>(*app, key, std::move(call), in, declared);
  g_object_unref(in);
}

// A text as UTF-8, whole: a NUL inside it stays. Any thread: JavaScriptCore takes its
// lock for the conversion.
std::string js_text(JSCValue* text) {
  std::string out;
  if (GBytes* bytes = jsc_value_to_string_as_bytes(text)) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) out.assign(data, size);
    g_bytes_unref(bytes);
  }
  return out;
}

// The length of a text in UTF-16 units, known without converting it (main thread).
std::size_t js_length(JSCValue* text) {
  JSCValue* length = jsc_value_object_get_property(text, "length");
  const std::size_t units =
      length && jsc_value_is_number(length) ? static_cast<std::size_t>(jsc_value_to_double(length)) : 0;
  if (length) g_object_unref(length);
  return units;
}

// A property of a message that is a text, with its length (main thread).
struct JsText {
  std::shared_ptr<MainRef> value;  // null: absent or no text
  std::size_t length = 0;
};

JsText js_text_property(JSCValue* obj, const char* name) {
  JsText out;
  JSCValue* v = jsc_value_object_get_property(obj, name);
  if (!v) return out;
  if (jsc_value_is_string(v)) {
    out.length = js_length(v);
    out.value = std::make_shared<MainRef>(v);
  }
  g_object_unref(v);
  return out;
}

std::string js_text(const JsText& text) { return text.value ? js_text(JSC_VALUE(text.value->obj)) : std::string(); }

// Raw bytes sent as Base64, decoded with the text's own length: an empty text is no bytes,
// and a NUL inside does not end it.
std::vector<std::uint8_t> decode_base64(std::string text) {
  gint state = 0;
  guint save = 0;
  auto* raw = reinterpret_cast<std::uint8_t*>(text.data());
  const gsize len = g_base64_decode_step(text.data(), text.size(), raw, &state, &save);
  return {raw, raw + len};
}

// A message's arguments into the call: JSON text, or raw bytes sent as Base64.
Status message_body(const JsText& json, const JsText& bytes, IncomingCall& call) {
  std::string text = js_text(bytes.value ? bytes : json);
  if (text.size() > kMaxCallBody) return make_error(call_too_large(call.name, text.size()));
  if (bytes.value)
    call.body = decode_base64(std::move(text));
  else
    call.body = std::move(text);
  return {};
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

// The answer of one message: sent from the main thread, the reply let go there.
struct MessageAnswer {
  std::shared_ptr<HeldReply> reply;
  std::shared_ptr<MainRef> context;

  MessageAnswer(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* script_reply)
      : context(std::make_shared<MainRef>(jsc_value_get_context(value))) {
    webkit_script_message_reply_ref(script_reply);
    auto* held = new HeldReply{script_reply, {}, false};
    g_weak_ref_init(&held->view, view);
    reply = std::shared_ptr<HeldReply>(held, [](HeldReply* h) {
      if (g_main_context_is_owner(g_main_context_default())) return release_reply(h);
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer p) {
            release_reply(static_cast<HeldReply*>(p));
            return G_SOURCE_REMOVE;
          },
          h, nullptr);
    });
  }

  void send(const std::string& text) const {
    JSCValue* v = jsc_value_new_string(JSC_CONTEXT(context->obj), text.c_str());
    reply->answered = true;
    webkit_script_message_reply_return_value(reply->reply, v);
    g_object_unref(v);
  }

  // The label of the window whose page asked; nullopt once it is gone (main thread).
  std::optional<std::string> window_label(GtkApp& app) const {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&reply->view));
    if (!view) return std::nullopt;
    auto win = app.window_of_view(view);
    g_object_unref(view);
    if (!win) return std::nullopt;
    return win->label();
  }
};

// Whether an answer's text may be longer than a piece, judged without writing it out.
bool long_answer(const ReplyValue& v) {
  switch (v.kind) {
    case ReplyValue::Kind::Bytes:
      return v.text.size() / 3 * 4 > kEventPiece;
    case ReplyValue::Kind::JsonText:
      return v.text.size() > kEventPiece;
    default:
      return json_larger_than(v.value, kEventPiece);
  }
}

// Any thread but the main one: the answer's text is written, and the value freed, here.
// A text longer than a piece goes to the page as scripts of its pieces, one per turn of
// the main loop, as JavaScriptCore takes one text in on the main thread in one go.
void send_answer(GtkApp& app, const MessageAnswer& answer, ReplyValue v) {
  static std::atomic<std::uint64_t> next_id{1};
  auto text = std::make_shared<std::string>(message_answer(v));
  v = ReplyValue();
  if (text->size() <= kEventPiece) {
    (void)app.run_on_main([answer, text] { answer.send(*text); });
    return;
  }
  const std::uint64_t id = next_id++;
  auto scripts = std::make_shared<std::vector<std::string>>(answer_scripts(id, *text));
  text.reset();
  GtkApp* a = &app;
  (void)app.run_on_main([a, answer, id, scripts] {
    answer.send("p" + std::to_string(id));
    if (auto label = answer.window_label(*a)) a->deliver_answer(std::move(*label), std::move(*scripts));
  });
}

Reply message_reply(GtkApp& app, MessageAnswer answer) {
  GtkApp* a = &app;
  return Reply([a, answer = std::move(answer)](ReplyValue v) {
    if (!a->is_main_thread()) return send_answer(*a, answer, std::move(v));
    if (!long_answer(v)) return answer.send(message_answer(v));
    a->runtime().spawn([a, answer, v = std::move(v)]() mutable { send_answer(*a, answer, std::move(v)); });
  });
}

// A small call as one text: converted at once, as it is short. A longer text is no call
// the bridge makes and is treated as one without a key.
void on_text_message(GtkApp& app, WebKitWebView* view, JSCValue* value, MessageAnswer answer) {
  const std::string text = js_length(value) <= kTextMessageUnits ? js_text(value) : std::string();
  const auto message = split_text_message(text);
  const std::string_view key = message ? message->key : std::string_view();
  if (!app.router().admits(key)) return;
  IncomingCall call;
  call.name = message->name;
  if (message->bytes)
    call.body = decode_base64(std::string(message->body));
  else
    call.body = std::string(message->body);
  set_caller(app, view, call);
  call.reply = message_reply(app, std::move(answer));
  app.router().receive(app, key, std::move(call));
}

// One piece of a call's body as {key, name, piece, length, json | bytes}: "length" is
// the whole body's, so that one too large is refused at its first piece. A piece is
// converted on a worker (past kMaxCallPiece units it is refused unread); the router keeps
// it until the last has come. A piece that is not the last is answered "c".
void on_piece_message(GtkApp& app, const std::string& key, JSCValue* value, IncomingCall call,
                      const MessageAnswer& answer, const JsText& piece_text, const JsText& name, const JsText& json,
                      const JsText& bytes) {
  constexpr std::size_t kLongestPiece = 64;
  const auto piece = piece_text.length <= kLongestPiece ? parse_piece(js_text(piece_text)) : std::nullopt;
  call.reply = message_reply(app, answer);
  if (name.length > kInlineBody) return call.reply.reject("a call's name is longer than 65536 units");
  if (!piece) return call.reply.reject(call.name + ": a piece of the call's body names no call");
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double whole = length && jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  if (length) g_object_unref(length);
  if (whole + static_cast<double>(name.length) > static_cast<double>(kMaxCallBody))
    return call.reply.reject(call_too_large(call.name, std::nullopt));
  if (bytes.length + json.length > kMaxCallPiece)
    return call.reply.reject(call.name + ": a piece of the call's body is larger than " +
                             std::to_string(kMaxCallPiece) + " bytes");
  app.router().receive_piece(
      app, key, std::move(call), *piece, [json, bytes](IncomingCall& c) { return message_body(json, bytes, c); },
      [answer] { answer.send("c"); });
}

// A call as an object {key, name, json | bytes}: the key is read first, and a large body
// is converted on a worker.
void on_object_message(GtkApp& app, WebKitWebView* view, JSCValue* value, MessageAnswer answer) {
  // Only a text of a key's length is read; anything longer is no key of this run's.
  constexpr std::size_t kLongestKey = 1024;
  const JsText key_text = js_text_property(value, "key");
  const std::string key = key_text.length <= kLongestKey ? js_text(key_text) : std::string();
  if (!app.router().admits(key)) return;
  IncomingCall call;
  JsText name = js_text_property(value, "name");
  JsText json;
  JsText bytes = js_text_property(value, "bytes");
  if (!bytes.value) json = js_text_property(value, "json");
  const std::size_t size = name.length + bytes.length + json.length;
  if (name.length <= kInlineBody) call.name = js_text(name);
  set_caller(app, view, call);
  const JsText piece = js_text_property(value, "piece");
  if (piece.value) return on_piece_message(app, key, value, std::move(call), answer, piece, name, json, bytes);
  call.reply = message_reply(app, std::move(answer));
  // Measured before anything is converted: UTF-8 takes at least a byte per unit.
  if (size > kMaxCallBody) return call.reply.reject(call_too_large(call.name, std::nullopt));
  if (size <= kInlineBody) {
    if (auto st = message_body(json, bytes, call); !st) return call.reply.reject(st.error());
    app.router().receive(app, key, std::move(call));
    return;
  }
  // Converting and decoding tens of MiB takes longer than a frame: done on a worker.
  app.router().receive_large(app, key, std::move(call), [name, json, bytes](IncomingCall& c) -> Status {
    if (name.value && name.length > kInlineBody) c.name = js_text(name);
    return message_body(json, bytes, c);
  });
}

// The fallback road: a script message with a reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* script_reply,
                           gpointer data) {
  const MainWorkMark mark("message-call");
  auto* view = static_cast<WebKitWebView*>(data);
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(view), "pexora-app"));
  if (!app) return TRUE;
  MessageAnswer answer(view, value, script_reply);
  if (jsc_value_is_string(value))
    on_text_message(*app, view, value, std::move(answer));
  else if (jsc_value_is_object(value))
    on_object_message(*app, view, value, std::move(answer));
  else
    (void)app->router().admits({});  // no call: no key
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
    if (auto win = app->window_of_view(view)) app->router().page_gone(*app, win->label());
  }
  if (event == WEBKIT_LOAD_FINISHED && std::getenv("PEXORA_BENCH_MARK")) {
    std::printf("PEXORA_LOAD_FINISHED %s\n", view_uri(view).c_str());
    std::fflush(stdout);
  }
}

void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  if (auto win = app->window_of_view(view)) app->router().page_gone(*app, win->label());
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
                                            "web-context", webkit_web_context_get_default(), "network-session",
                                            app.network_session(), nullptr));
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
