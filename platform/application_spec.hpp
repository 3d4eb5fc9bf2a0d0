#pragma once
// What the shell hands the framework before the application is built: its handlers,
// its state objects, the windows to create at start and how to serve pages.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.hpp"

namespace pexora::platform {

struct SchemeRequest {
  std::string url;     // full address
  std::string origin;  // origin of the requesting page
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request to the shell's page scheme; an error text ends the request.
using SchemeHandler = std::function<Result<SchemeResponse>(const SchemeRequest&)>;

// Decides whether a framework operation may run: an empty success or the refusal text.
using CapabilityCheck = std::function<Status(std::string_view operation, std::string_view window_label,
                                             std::string_view webview_label, const Origin& origin)>;

enum class RunEventKind { Ready, Exit, ExitRequested, OpenedUrls, Reopen, Other };

struct RunEvent {
  RunEventKind kind = RunEventKind::Other;
  std::optional<int> exit_code;        // ExitRequested
  std::function<void()> prevent_exit;  // ExitRequested
  std::vector<std::string> urls;       // OpenedUrls, in the order given
  bool has_visible_windows = false;    // Reopen
};

using RunEventHandler = std::function<void(App& app, RunEvent& event)>;
using SetupHook = std::function<Status(App& app)>;
using PrimaryHook = std::function<void()>;
using MenuBuilder = std::function<Result<std::shared_ptr<Menu>>(App& app)>;
using MenuEventHandler = std::function<void(App& app, const std::string& id)>;

struct ApplicationSpec {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string invoke_key;
  // 32 x 32 pixels of RGBA: the windows' icon where the icon theme has none under the
  // identifier (an application that is not installed).
  std::span<const std::uint8_t> default_window_icon;
  std::shared_ptr<StateRegistry> state;
  std::shared_ptr<Runtime> runtime;
  std::vector<std::string> facilities;  // "dialog", "fs", "updater", in registration order
  std::vector<WindowConfig> windows;    // created when the event loop starts
  SchemeHandler serve_page;
  CapabilityCheck capabilities;
  CommandHandler commands;
  MenuEventHandler menu_events;
  // Shown by the desktop while a termination answered Later holds the session's end.
  std::string logout_hold_reason;
  // Runs once on the main thread, before the configured windows are created, only in the
  // process that keeps running (not in a launch that hands its arguments to one).
  PrimaryHook primary_start;
  SetupHook setup;
  MenuBuilder menu_builder;
  std::vector<std::string> init_scripts;  // run in every page before its own scripts
};

// A built application whose event loop can be run once.
class BuiltApp {
 public:
  virtual ~BuiltApp() = default;
  virtual App& app() = 0;
  // Runs the event loop on the calling (main) thread; answers the exit status.
  virtual int run(RunEventHandler on_event) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Builds the application: creates the event loop and calls the menu builder once.
  virtual Result<std::unique_ptr<BuiltApp>> build(ApplicationSpec spec) = 0;
};

}  // namespace pexora::platform
