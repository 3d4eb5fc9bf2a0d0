#pragma once
// The road of one call: invoke-key check, then framework operations through the
// capability decision and the shell's own commands to the command table.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application_spec.hpp"
#include "platform/call_pieces.hpp"

namespace pexora::platform {

class Facilities;  // the framework's operations (platform/core/facilities)

// What the application-information operations answer.
struct AppInfo {
  std::string name;  // the product name; empty: the identifier
  std::string version;
};

// The event on which a chosen custom menu item reaches every page: {"id": <item id>}.
inline constexpr std::string_view kMenuEvent = "pexora://menu";

class IpcRouter {
 public:
  IpcRouter(std::string invoke_key, CapabilityCheck capabilities, CommandHandler commands, MenuEventHandler menu_events,
            AppInfo info = {});
  ~IpcRouter();

  // Called on the main thread by a transport for every call a page makes. A call with a
  // wrong key is dropped unanswered before its body is read. The calls of one web view
  // run in the order they arrived: one behind a large call whose body is still being
  // read waits for it; other web views' calls do not.
  void receive(App& app, std::string_view invoke_key, IncomingCall call);
  // The same for a call whose arguments are already read.
  void handle(App& app, std::string_view invoke_key, CommandCall call);
  // The key check alone, for a transport that reads a body only once its key is right:
  // false for a wrong key, which is logged (one line, naming no key). Any thread.
  bool admits(std::string_view invoke_key) const;
  // Fills a call's body from what the transport received, or answers why it cannot.
  using BodyReader = std::function<Status(IncomingCall& call)>;
  // A call whose key was admitted and whose body is large: `read` and the reading of its
  // arguments run on the run time's blocking pool, then the call is routed on the main
  // thread in its web view's order, and its arguments are freed on a worker. Main thread.
  void receive_large(App& app, std::string invoke_key, IncomingCall call, BodyReader read);
  // One piece of a call whose body comes in pieces (the key was admitted): `read` fills
  // `call.body` with the piece on the blocking pool. A piece before the last is kept on
  // the main thread, which then calls `more` for the transport to ask for the next. The
  // last takes the call's place in its web view's order at once, and the call goes on as
  // receive_large's, its pieces joined on a worker. A piece that cannot be taken refuses
  // the call. Main thread.
  void receive_piece(App& app, std::string invoke_key, IncomingCall call, const CallPiece& piece, BodyReader read,
                     std::function<void()> more);

  // The web views whose page listens to `event` (through event:listen), each once; only
  // those hear it. Any thread.
  std::vector<std::string> listening_webviews(std::string_view event) const;
  // The page of a web view is gone (reloaded, navigated away, crashed, closed): its
  // listeners and its unfinished bodies go with it. Main thread.
  void page_gone(App& app, std::string_view webview_label);
  // Keeps an event that no page listens to for the first page that listens to it (the last
  // one of each name). Any thread.
  void hold_unheard(std::string_view event, const Json& payload);
  // Called by the backend when a custom menu item is chosen.
  void on_menu_activated(App& app, const std::string& id);
  // Called by the backend when paths are dropped on a window with native drop handling.
  void on_paths_dropped(App& app, const std::vector<std::string>& paths);
  // Makes a path readable by the file-system operations (a folder with everything below
  // it when `recursive`); a backend's App::allow_fs_path forwards here. Any thread.
  void allow_fs_path(const std::filesystem::path& path, bool recursive);

 private:
  // A call of one web view that arrived while an earlier one was still being read.
  struct Queued {
    std::optional<CommandCall> call;  // empty once read: refused, nothing to run
    bool ready = false;
    bool large = false;
  };
  // Runs `call` now, or after the calls of its web view that came before it. Main thread.
  void in_order(App& app, CommandCall call, bool large);
  // Runs the web view's calls that are read, from the front, up to the first still read.
  void run_ready(App& app, const std::string& webview);
  // Runs the call, then frees its arguments, on a worker when they came large.
  void run(App& app, CommandCall call, bool large);
  // Runs the call; an exception escaping it rejects the call.
  void route(App& app, CommandCall& call);
  void dispatch(App& app, CommandCall& call);
  // Frees bodies of pieces on a worker: hundreds of MiB take longer than a frame.
  static void free_pieces(App& app, std::vector<CallPieces::Assembly> dropped);

  std::string invoke_key_;
  CapabilityCheck capabilities_;
  CommandHandler commands_;
  MenuEventHandler menu_events_;
  std::unique_ptr<Facilities> facilities_;
  // Per web view, the calls behind one whose body is still being read. Main thread.
  std::map<std::string, std::deque<std::shared_ptr<Queued>>, std::less<>> queued_;
  CallPieces pieces_{kMaxCallBody};  // main thread
};

// The refusal of a call whose body is larger than kMaxCallBody, with its size when known.
std::string call_too_large(std::string_view name, std::optional<std::uint64_t> size);

// A page script, run before the page's own, that routes alert and confirm through the
// dialog facility's message operation.
const char* dialog_page_script();

}  // namespace pexora::platform
