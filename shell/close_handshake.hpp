#pragma once
// The close handshake: before the main window goes away, the application quits or an
// update is installed, the page is asked to save its work and the shell waits for it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace pexora::shell {

enum class CloseKind : std::uint8_t { CloseMainWindow = 0, QuitApp = 1, InstallUpdate = 2 };

enum class SavePromptReason : std::uint8_t { PageSilent = 0, FlushTimedOut = 1, FlushFailed = 2, CloseFailed = 3 };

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

// Main thread only: the commands, window and run events, timers and prompt answers
// that touch it all run there, so it needs no lock.
class CloseHandshake {
 public:
  // Runs `f` with the fields. Decide inside `f`; send events, start timers and open
  // dialogs after it returned.
  template <class F>
  auto with(F&& f) {
    return f(fields_);
  }

 private:
  CloseFields fields_;
};

// "+"? digits, value 1..2^64-1; anything else is malformed.
std::optional<std::uint64_t> parse_epoch(std::string_view text);

struct CloseDecision {
  bool proceed = false;
  std::uint64_t epoch = 0;
};

CloseDecision request_close(platform::App& app, CloseKind kind);
// The install step of updater_install_and_restart: starts or joins an InstallUpdate attempt.
void start_install_attempt(platform::App& app);

// Page commands.
bool begin_close_flush(platform::App& app, std::string_view epoch);
void close_flush_failed(platform::App& app, std::string_view epoch);
// An error's text is the command's rejection.
Status confirm_close(platform::App& app, std::string_view epoch);

Status perform_confirmed_close(platform::App& app, CloseKind kind);
bool mark_flush_failed(platform::App& app, std::uint64_t epoch);
// Any thread: hands itself to the main thread.
void cancel_pending_close(platform::App& app, std::uint64_t epoch);
// The attempt's deadlines as main-loop timers: 5 s to acknowledge, then 25 s to flush.
void spawn_close_watchdog(platform::App& app, std::uint64_t epoch);
// Any thread: hands itself to the main thread.
void show_main_window(platform::App& app);

// {event, epoch} on "pexora://lifecycle"; the epoch as a decimal string, left out when absent.
void emit_lifecycle(platform::App& app, std::string_view event, std::uint64_t epoch);
void emit_lifecycle_event(platform::App& app, std::string_view event, std::optional<std::uint64_t> epoch);

// The main window's close request, after the geometry was saved: always prevents the
// close; a proceeding close hides the window and sends "close-hidden".
void handle_main_window_close_request(platform::App& app, platform::WindowEvent& event);

}  // namespace pexora::shell
