/*
 * Maps each shell command name to a handler and runs it. Main-thread handlers decode their
 * arguments with CommandArgs and resolve or reject the call's reply directly. The task handlers
 * move the payload into a runtime task, decode there, and let run_answering wrap the work. Lookup
 * goes through a table kept sorted by name length, so a name is compared byte by byte only with
 * names of its own length.
 */
#include "shell/commands.hpp"

#include <array>
#include <cstring>

#include "platform/guarded.hpp"
#include "shell/atomic_save.hpp"
#include "shell/close_handshake.hpp"
#include "shell/command_args.hpp"
#include "shell/open_files.hpp"
#include "shell/recent_docs.hpp"
#include "shell/settings_window.hpp"
#include "shell/updater/check_command.hpp"
#include "shell/updater/download_command.hpp"
#include "shell/updater/install_command.hpp"
#include "shell/updater/status_commands.hpp"
#include "shell/window_chrome.hpp"

namespace pexora::shell {
namespace {

using platform::App;
using platform::CommandCall;
using platform::Reply;
using platform::run_answering;

// Turns a Status into the reply: success resolves with null, failure rejects with the status's
// error.
void answer(const Reply& reply, const Status& st) {
  if (st) {
    reply.resolve(nullptr);
  } else {
    reply.reject(st.error());
  }
}

// Main-thread commands: they answer before dispatch returns.

void begin_close_flush_cmd(App& app, CommandCall& call) {
  // When the epoch cannot be read as text, the call is rejected before the handshake is looked up.
  CommandArgs args("begin_close_flush", call.payload);
  auto epoch = args.text("epoch");
  if (!epoch) return call.reply.reject(epoch.error());
  // need<CloseHandshake>() is used rather than get, so this handler expects the handshake to be in
  // the app state.
  call.reply.resolve(app.state().need<CloseHandshake>().begin_close_flush(*epoch));
}

void close_flush_failed_cmd(App& app, CommandCall& call) {
  CommandArgs args("close_flush_failed", call.payload);
  auto epoch = args.text("epoch");
  if (!epoch) return call.reply.reject(epoch.error());
  app.state().need<CloseHandshake>().close_flush_failed(*epoch);
  call.reply.resolve(nullptr);
}

void confirm_close_cmd(App& app, CommandCall& call) {
  CommandArgs args("confirm_close", call.payload);
  auto epoch = args.text("epoch");
  if (!epoch) return call.reply.reject(epoch.error());
  answer(call.reply, app.state().need<CloseHandshake>().confirm_close(*epoch));
}

void take_pending_open_files_cmd(App& app, CommandCall& call) {
  // The pending files come back as JSON text and are resolved as such.
  call.reply.resolve_json_text(take_pending_open_files(app));
}

void sync_recent_documents_cmd(App& app, CommandCall& call) {
  CommandArgs args("sync_recent_documents", call.payload);
  auto entries = args.recent_entries("entries");
  if (!entries) return call.reply.reject(entries.error());
  sync_recent_documents(app, *entries);
  call.reply.resolve(nullptr);
}

// update_status and updater_reset_error resolve with whatever the updater returns, while
// install_and_restart goes through answer as a Status.
void update_status_cmd(App& app, CommandCall& call) { call.reply.resolve(updater::update_status(app)); }

void updater_reset_error_cmd(App& app, CommandCall& call) { call.reply.resolve(updater::updater_reset_error(app)); }

void updater_install_and_restart_cmd(App& app, CommandCall& call) {
  answer(call.reply, updater::updater_install_and_restart(app));
}

void print_window_cmd(App& app, CommandCall& call) {
  auto window = calling_window(app, call, "print_window");
  if (!window) return call.reply.reject(window.error());
  answer(call.reply, print_window(app, **window));
}

void handle_titlebar_double_click_cmd(App& app, CommandCall& call) {
  auto window = calling_window(app, call, "handle_titlebar_double_click");
  if (!window) return call.reply.reject(window.error());
  handle_titlebar_double_click(app, **window);
  call.reply.resolve(nullptr);
}

void set_document_edited_cmd(App& app, CommandCall& call) {
  // The window is checked before the arguments, so a bad window is reported even when `edited` is
  // also wrong.
  auto window = calling_window(app, call, "set_document_edited");
  if (!window) return call.reply.reject(window.error());
  CommandArgs args("set_document_edited", call.payload);
  auto edited = args.boolean("edited");
  if (!edited) return call.reply.reject(edited.error());
  set_document_edited(app, **window, *edited);
  call.reply.resolve(nullptr);
}

void sync_window_chrome_theme_cmd(App& app, CommandCall& call) {
  auto window = calling_window(app, call, "sync_window_chrome_theme");
  if (!window) return call.reply.reject(window.error());
  CommandArgs args("sync_window_chrome_theme", call.payload);
  auto dark = args.boolean("dark");
  if (!dark) return call.reply.reject(dark.error());
  sync_window_chrome_theme(app, **window, *dark);
  call.reply.resolve(nullptr);
}

void trigger_haptic_cmd(App& app, CommandCall& call) {
  CommandArgs args("trigger_haptic", call.payload);
  auto kind = args.text("kind");
  if (!kind) return call.reply.reject(kind.error());
  trigger_haptic(app, *kind);
  call.reply.resolve(nullptr);
}

void open_external_url_cmd(App& app, CommandCall& call) {
  CommandArgs args("open_external_url", call.payload);
  auto url = args.text("url");
  if (!url) return call.reply.reject(url.error());
  // The reply is copied into the callback, which answers it with the open status once
  // open_external_url reports back.
  open_external_url(app, *url, [reply = call.reply](const Status& opened) { answer(reply, opened); });
}

void open_settings_window_cmd(App& app, CommandCall& call) {
  CommandArgs args("open_settings_window", call.payload);
  // Each optional argument is read in turn, and the first one that fails to decode rejects the
  // call.
  auto section = args.optional_text("section");
  if (!section) return call.reply.reject(section.error());
  auto dark = args.optional_boolean("dark");
  if (!dark) return call.reply.reject(dark.error());
  auto language = args.optional_text("language");
  if (!language) return call.reply.reject(language.error());
  answer(call.reply, open_settings_window(app, *section, *dark, *language));
}

void platform_info_cmd(App&, CommandCall& call) { call.reply.resolve_json_text(platform_info()); }

// Task commands: started on the run time; they decode inside the task. The payload
// moves into the task, so a large argument is never copied.

void save_atomically_cmd(App& app, CommandCall& call) {
  // The app is captured by reference, so it must outlive the task. The reply is copied and the
  // payload moved, which leaves call.payload moved-from.
  app.runtime().spawn([&app, payload = std::move(call.payload), reply = call.reply]() mutable {
    run_answering(reply, "save_atomically", [&] {
      CommandArgs args("save_atomically", payload);
      auto request = args.save_request("request");
      if (!request) return reply.reject(request.error());
      payload = Json();  // the texts were moved out; drop what is left before the long work
      save_atomically(app, std::move(*request), reply);
    });
  });
}

void updater_check_cmd(App& app, CommandCall& call) {
  // A decode failure of `silent` rejects the call from inside the task.
  app.runtime().spawn([&app, payload = std::move(call.payload), reply = call.reply]() mutable {
    run_answering(reply, "updater_check", [&] {
      CommandArgs args("updater_check", payload);
      auto silent = args.optional_boolean("silent");
      if (!silent) return reply.reject(silent.error());
      updater::updater_check(app, *silent, reply);
    });
  });
}

void updater_download_cmd(App& app, CommandCall& call) {
  // This command reads no arguments, so the payload stays in the call.
  app.runtime().spawn([&app, reply = call.reply] {
    run_answering(reply, "updater_download", [&] { updater::updater_download(app, reply); });
  });
}

using Run = void (*)(App&, CommandCall&);

// One table row: the name that must match exactly and the handler it runs.
struct Command {
  std::string_view name;
  Run run;
};

// Ordered by name length; only lengths 12 to 28 occur.
constexpr std::array<Command, 19> kCommands = {{
    {"print_window", print_window_cmd},
    {"platform_info", platform_info_cmd},
    {"confirm_close", confirm_close_cmd},
    {"update_status", update_status_cmd},
    {"updater_check", updater_check_cmd},
    {"trigger_haptic", trigger_haptic_cmd},
    {"save_atomically", save_atomically_cmd},
    {"updater_download", updater_download_cmd},
    {"begin_close_flush", begin_close_flush_cmd},
    {"open_external_url", open_external_url_cmd},
    {"close_flush_failed", close_flush_failed_cmd},
    {"updater_reset_error", updater_reset_error_cmd},
    {"set_document_edited", set_document_edited_cmd},
    {"open_settings_window", open_settings_window_cmd},
    {"sync_recent_documents", sync_recent_documents_cmd},
    {"take_pending_open_files", take_pending_open_files_cmd},
    {"sync_window_chrome_theme", sync_window_chrome_theme_cmd},
    {"updater_install_and_restart", updater_install_and_restart_cmd},
    {"handle_titlebar_double_click", handle_titlebar_double_click_cmd},
}};

// match uses these bounds to reject names at once. ordered_by_length checks that they equal the
// first and last entries, so adding a name of a new length means updating them.
constexpr std::size_t kShortest = 12;
constexpr std::size_t kLongest = 28;

constexpr bool ordered_by_length() {
  for (std::size_t i = 1; i < kCommands.size(); ++i)
    if (kCommands[i - 1].name.size() > kCommands[i].name.size()) return false;
  return kCommands.front().name.size() == kShortest && kCommands.back().name.size() == kLongest;
}
// Compilation fails if the table loses its length order or the bounds drift, since match relies on
// both.
static_assert(ordered_by_length());

// Scans only the run of names with the same length. For "confirm_close" (13 bytes) it skips
// "print_window" (12), compares "platform_info" and then matches; the first longer entry ends the
// search.
const Command* match(std::string_view name) {
  const std::size_t n = name.size();
  // A name outside 12 to 28 bytes cannot be in the table and returns before any scan.
  if (n < kShortest || n > kLongest) return nullptr;
  for (const auto& command : kCommands) {
    if (command.name.size() < n) continue;
    if (command.name.size() > n) break;
    if (std::memcmp(command.name.data(), name.data(), n) == 0) return &command;
  }
  return nullptr;
}

}  // namespace

// An unknown name returns false with the call untouched, leaving its answer to the caller.
bool dispatch_command(platform::App& app, platform::CommandCall& call) {
  const Command* command = match(call.name);
  if (!command) return false;
  command->run(app, call);
  return true;
}

}  // namespace pexora::shell
