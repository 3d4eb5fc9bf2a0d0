#pragma once
// The close handshake, the whole of it: before the main window goes away, the
// application quits or an update is installed, the page is asked to save its work and
// the shell waits for it.
//
//   request_close / start_install_attempt   a new attempt: "before-close", deadlines
//   begin_close_flush                       Requested -> Flushing
//   close_flush_failed, a missed deadline   -> Failed, the save prompt opens
//   confirm_close                           -> Confirmed, the kind is carried out
//   the prompt's answer                     retry (next epoch), leave, cancel
//   cancel_pending_close                    the update install stopped
//
// Every decision and every event it sends happen here; the save prompt only shows its
// texts and hands the pressed button back, the quit delegate and the update install
// only call in.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/app.hpp"
#include "shell/save_prompt.hpp"

namespace pexora::shell {

enum class CloseKind : std::uint8_t { CloseMainWindow = 0, QuitApp = 1, InstallUpdate = 2 };

struct ClosePhase {
  enum class Tag { Idle, Requested, Flushing, Failed, Confirmed };
  Tag tag = Tag::Idle;
  CloseKind kind = CloseKind::CloseMainWindow;  // all but Idle
  platform::Clock::TimePoint confirmed_at{};    // Confirmed
  bool running() const { return tag == Tag::Requested || tag == Tag::Flushing || tag == Tag::Failed; }
};

struct CloseFields {
  std::optional<std::uint64_t> hidden_close_epoch;
  ClosePhase phase;
  std::uint64_t epoch = 0;
};

struct CloseDecision {
  bool proceed = false;
  std::uint64_t epoch = 0;
};

// "+"? digits, value 1..2^64-1; anything else is malformed.
std::optional<std::uint64_t> parse_epoch(std::string_view text);

// {event, epoch} on "pexora://lifecycle"; the epoch as a decimal string, left out when
// absent. Any thread.
void emit_lifecycle(platform::App& app, std::string_view event, std::optional<std::uint64_t> epoch);

// What the update install does for the handshake; the shell sets it once the updater
// exists. Without it an install attempt ends without installing.
struct UpdateInstallHooks {
  std::function<void(std::uint64_t epoch)> install;  // the confirmed or left attempt
  std::function<void()> cancelled_at_prompt;         // the user kept the update for later
};

// Main thread, except where a method says otherwise: the commands, window and run
// events, timers and prompt answers that reach it all run there, so it needs no lock.
class CloseHandshake {
 public:
  explicit CloseHandshake(platform::App& app) : app_(app) {}
  CloseHandshake(const CloseHandshake&) = delete;
  CloseHandshake& operator=(const CloseHandshake&) = delete;

  void set_update_install(UpdateInstallHooks hooks) { update_ = std::move(hooks); }

  // Requests to close or quit; proceed means the caller carries the close out now.
  CloseDecision request_close(CloseKind kind);
  // The answer to a termination request: Later while the page saves.
  platform::TerminateReply should_terminate();
  // The install step of updater_install_and_restart: starts or joins an InstallUpdate attempt.
  void start_install_attempt();

  // Page commands. A malformed or stale epoch changes nothing.
  bool begin_close_flush(std::string_view epoch);
  void close_flush_failed(std::string_view epoch);
  // An error's text is the command's rejection.
  Status confirm_close(std::string_view epoch);

  // The main window's close request, after the geometry was saved: always prevents the
  // close; a proceeding close hides the window and sends "close-hidden".
  void on_main_window_close_request(platform::WindowEvent& event);
  // Carries out a confirmed close of `kind`.
  Status perform_confirmed_close(CloseKind kind);
  // Any thread: the update install stopped before restarting.
  void cancel_pending_close(std::uint64_t epoch);
  // Any thread: shows the main window; a close that hid it is told to the page again.
  void show_main_window();

  // Answers a put-off termination request once; answers whether one was waiting. Any thread.
  bool reply_should_terminate(bool terminate);
  // Asks the event loop to exit with `status`, or ends the process when it cannot. Any thread.
  void exit_application(int status);

  // Requested or Flushing of `epoch` becomes Failed; answers whether it did.
  bool mark_flush_failed(std::uint64_t epoch);
  // The save prompt of attempt `epoch`; its answer comes back to this object.
  void show_save_prompt(std::uint64_t epoch, SavePromptReason reason);

  // A copy of the state, for looking at.
  CloseFields fields() const { return fields_; }

 private:
  friend struct CloseHandshakeTestAccess;

  std::uint64_t start_attempt(CloseKind kind);
  void announce_attempt(std::uint64_t epoch);
  // The attempt's deadlines as main-loop timers: 5 s to acknowledge, then 25 s to flush.
  void start_deadlines(std::uint64_t epoch);
  void on_deadline(std::uint64_t epoch, bool first);
  void on_prompt_answer(std::uint64_t epoch, bool for_update, SavePromptAnswer answer);
  void quit_now();
  void install_update(std::uint64_t epoch);

  platform::App& app_;
  CloseFields fields_;
  UpdateInstallHooks update_;
  // True while a termination request answered Later waits for its reply.
  std::atomic<bool> terminate_pending_{false};
};

}  // namespace pexora::shell
