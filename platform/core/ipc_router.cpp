#include "platform/ipc_router.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/core/facilities/facilities.hpp"
#include "platform/guarded.hpp"
#include "platform/ipc_json.hpp"

namespace pexora::platform {

namespace {

bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  // Constant time: every byte is compared whatever the first difference.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace

IpcRouter::IpcRouter(std::string invoke_key, CapabilityCheck capabilities, CommandHandler commands,
                     MenuEventHandler menu_events, AppInfo info)
    : invoke_key_(std::move(invoke_key)),
      capabilities_(std::move(capabilities)),
      commands_(std::move(commands)),
      menu_events_(std::move(menu_events)),
      facilities_(std::make_unique<Facilities>(std::move(info))) {}

IpcRouter::~IpcRouter() = default;

bool IpcRouter::admits(std::string_view invoke_key) const {
  // A page that does not know this run's key gets no answer at all.
  if (same_key(invoke_key, invoke_key_)) return true;
  std::cerr << "pexora: refused a call that carried a wrong invoke key" << std::endl;
  return false;
}

namespace {

// The call with its arguments read: JSON text parsed, raw bytes taken over. A body that
// is no JSON refuses the call and gives nothing. Any thread; `large` on a worker, which
// also looks for keys given twice.
std::optional<CommandCall> read_call(IncomingCall& in, bool large) {
  CommandCall call;
  if (auto* text = std::get_if<std::string>(&in.body)) {
    bool parsed_ok = false;
    run_answering(in.reply, in.name, [&] {
      auto parsed = parse_call_arguments(*text);
      if (!parsed) return in.reply.reject(parsed.error());
      call.payload = std::move(parsed.value());
      call.keys_unique = large && !doubled_key(std::get<Json>(call.payload));
      parsed_ok = true;
    });
    if (!parsed_ok) return std::nullopt;
  } else {
    call.payload = std::move(std::get<std::vector<std::uint8_t>>(in.body));
  }
  call.name = std::move(in.name);
  call.window_label = std::move(in.window_label);
  call.webview_label = std::move(in.webview_label);
  call.origin = std::move(in.origin);
  call.reply = std::move(in.reply);
  return call;
}

}  // namespace

void IpcRouter::receive(App& app, std::string_view invoke_key, IncomingCall in) {
  if (!admits(invoke_key)) return;
  if (auto call = read_call(in, false)) in_order(app, std::move(*call), false);
}

void IpcRouter::receive_large(App& app, std::string invoke_key, IncomingCall in, BodyReader read) {
  // Its place in the web view's order is taken now, before the body is read.
  auto place = std::make_shared<Queued>();
  place->large = true;
  std::string webview = in.webview_label;
  queued_[webview].push_back(place);
  // Reading and parsing tens of MiB takes longer than a frame: the main thread only routes.
  const Reply reply = in.reply;
  const std::string name = in.name;
  auto settle = [this, &app, place, webview] {
    place->ready = true;
    run_ready(app, webview);
  };
  auto task = [this, &app, key = std::move(invoke_key), in = std::move(in), read = std::move(read), place,
               settle]() mutable {
    const Reply reply = in.reply;
    const std::string name = in.name;
    run_answering(reply, name, [&] {
      if (auto st = read(in); !st) return in.reply.reject(st.error());
      auto call = read_call(in, true);
      if (!call) return;
      if (admits(key)) place->call = std::move(*call);
    });
    // Whether read or refused, the place is settled on the main thread, where the calls
    // behind it wait. A call is freed on the worker when the loop is gone.
    (void)app.run_on_main(settle);
  };
  // A pool that cannot take the task (no thread to be had) refuses the call, and the
  // calls behind it go on.
  if (auto failed = run_guarded("a call's body", [&] { app.runtime().spawn_blocking(std::move(task)); })) {
    reply.reject(name + ": the call's body could not be read: " + *failed);
    settle();
  }
}

void IpcRouter::receive_piece(App& app, std::string invoke_key, IncomingCall in, const CallPiece& piece,
                              BodyReader read, std::function<void()> more) {
  std::vector<CallPieces::Assembly> dropped;
  if (piece.count != 0 && piece.index + 1 == piece.count) {
    auto taken = pieces_.take_last(in.webview_label, in.name, piece, dropped);
    free_pieces(app, std::move(dropped));
    if (!taken) return in.reply.reject(taken.error());
    auto whole = std::make_shared<CallPieces::Assembly>(std::move(taken.value()));
    receive_large(app, std::move(invoke_key), std::move(in), [whole, read = std::move(read)](IncomingCall& c) {
      if (auto st = read(c); !st) return st;
      if (auto st = CallPieces::append(*whole, std::move(c.body)); !st) return st;
      c.body = join_pieces(std::move(*whole));
      return Status();
    });
    return;
  }
  // Read on a worker, as WebKit's streams take their time; kept on the main thread.
  auto call = std::make_shared<IncomingCall>(std::move(in));
  const Reply reply = call->reply;
  auto task = [this, &app, call, piece, read = std::move(read), more = std::move(more)] {
    auto st = std::make_shared<Status>();
    run_answering(call->reply, call->name, [&] { *st = read(*call); });
    (void)app.run_on_main([this, &app, call, piece, more, st] {
      if (!*st) return call->reply.reject(st->error());
      if (call->reply.answered()) return;
      std::vector<CallPieces::Assembly> dropped;
      auto taken = pieces_.add(call->webview_label, call->name, piece, std::move(call->body), dropped);
      free_pieces(app, std::move(dropped));
      if (!taken) return call->reply.reject(taken.error());
      more();
    });
  };
  if (auto failed = run_guarded("a call's piece", [&] { app.runtime().spawn_blocking(std::move(task)); }))
    reply.reject(call->name + ": the call's body could not be read: " + *failed);
}

void IpcRouter::free_pieces(App& app, std::vector<CallPieces::Assembly> dropped) {
  if (!dropped.empty())
    (void)run_guarded("freeing a call's pieces",
                      [&] { app.runtime().spawn([done = std::move(dropped)] { (void)done; }); });
}

void IpcRouter::handle(App& app, std::string_view invoke_key, CommandCall call) {
  if (admits(invoke_key)) in_order(app, std::move(call), false);
}

void IpcRouter::in_order(App& app, CommandCall call, bool large) {
  auto it = queued_.find(call.webview_label);
  if (it == queued_.end()) return run(app, std::move(call), large);
  auto place = std::make_shared<Queued>();
  place->call = std::move(call);
  place->ready = true;
  place->large = large;
  it->second.push_back(std::move(place));
}

void IpcRouter::run_ready(App& app, const std::string& webview) {
  // Looked up again each turn: a call run here may add to or settle the same list.
  for (;;) {
    auto it = queued_.find(webview);
    if (it == queued_.end()) return;
    if (it->second.empty()) {
      queued_.erase(it);
      return;
    }
    if (!it->second.front()->ready) return;
    auto place = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) queued_.erase(it);
    if (place->call) run(app, std::move(*place->call), place->large);
  }
}

void IpcRouter::run(App& app, CommandCall call, bool large) {
  route(app, call);
  // Millions of parsed values take longer to free than a frame; freed here only when no
  // worker takes them.
  if (large)
    (void)run_guarded("freeing a call", [&] { app.runtime().spawn([done = std::move(call)] { (void)done; }); });
}

void IpcRouter::route(App& app, CommandCall& call) {
  run_answering(call.reply, call.name, [&] { dispatch(app, call); });
}

void IpcRouter::dispatch(App& app, CommandCall& call) {
  if (call.name.find(':') != std::string::npos) {
    Status granted = capabilities_ ? capabilities_(call.name, call.window_label, call.webview_label, call.origin)
                                   : Status(make_error(call.name + " not allowed: no capability table"));
    if (!granted) return call.reply.reject(granted.error());
    if (!facilities_->run(app, call)) call.reply.reject("operation " + call.name + " not found");
    return;
  }

  // The shell's own commands: only pages the application serves itself may call them.
  if (call.origin.kind != OriginKind::Local) {
    // The capability table names no shell command; refuse even if a grant appeared.
    if (capabilities_) {
      Status granted = capabilities_(call.name, call.window_label, call.webview_label, call.origin);
      if (!granted) return call.reply.reject(granted.error());
    }
    return call.reply.reject("command " + call.name + " not allowed from origin " + call.origin.url);
  }
  if (!commands_ || !commands_(app, call)) call.reply.reject("command " + call.name + " not found");
}

std::vector<std::string> IpcRouter::listening_webviews(std::string_view event) const {
  return facilities_->listeners().webviews_for(event);
}

void IpcRouter::page_gone(App& app, std::string_view webview_label) {
  facilities_->listeners().drop_webview(webview_label);
  free_pieces(app, pieces_.drop(webview_label));
}

void IpcRouter::hold_unheard(std::string_view event, const Json& payload) {
  facilities_->listeners().hold(std::string(event), payload);
}

void IpcRouter::on_menu_activated(App& app, const std::string& id) {
  app.emit(kMenuEvent, Json{{"id", id}});
  if (menu_events_) menu_events_(app, id);
}

void IpcRouter::on_paths_dropped(App&, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) continue;  // gone already: nothing to admit
    facilities_->fs_scope()->allow(path, std::filesystem::is_directory(status));
  }
}

void IpcRouter::allow_fs_path(const std::filesystem::path& path, bool recursive) {
  facilities_->fs_scope()->allow(path, recursive);
}

std::string call_too_large(std::string_view name, std::optional<std::uint64_t> size) {
  std::string text = std::string(name) + ": the call's body";
  if (size) text += " (" + std::to_string(*size) + " bytes)";
  return text + " is larger than the " + std::to_string(kMaxCallBody) + " bytes a call may carry";
}

const char* dialog_page_script() {
  return R"JS((function () {
  var bridge = function () { return window.__pexoraBridge; };
  window.alert = function (message) {
    var b = bridge();
    if (b) b.invoke("dialog:message", { message: String(message), kind: "info" }).catch(function () {});
  };
  window.confirm = function (message) {
    var b = bridge();
    if (!b) return Promise.reject(new Error("the shell bridge is not available"));
    return b
      .invoke("dialog:message", { message: String(message), kind: "info", buttons: ["OK", "Cancel"] })
      .then(function (pressed) { return pressed === "OK"; });
  };
})();
)JS";
}

}  // namespace pexora::platform
