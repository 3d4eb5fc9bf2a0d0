/*
 * Runs the close handshake's state machine. Each new attempt raises the epoch, enters Requested,
 * sends "before-close" and arms a 5 s timer. Page commands carry the epoch as decimal text and are
 * compared with the current one, so commands, timers and prompt answers from an older attempt
 * change nothing. An attempt moves from Requested to Flushing when the page acknowledges, to
 * Failed on a reported failure or a missed deadline (which opens the save prompt), and to
 * Confirmed on confirm_close, which then carries out the kind. A termination request answered
 * Later is replied to once, through terminate_pending_, by whichever path ends the attempt.
 */
#include "shell/close_handshake.hpp"

#include <limits>
#include <string>

namespace pexora::shell {

using platform::App;
using platform::TerminateReply;
using Tag = ClosePhase::Tag;

namespace {

// A confirmed attempt lets the close request it raised itself pass within this time.
constexpr auto kConfirmedPass = std::chrono::seconds(2);
// The first deadline counts from the announcement; finding the attempt Flushing, it grants
// kFlushWithin more, so a page that acknowledges gets at most 30 s in all.
constexpr auto kAcknowledgeWithin = std::chrono::seconds(5);
constexpr auto kFlushWithin = std::chrono::seconds(25);

}  // namespace

// Overflow is caught before it happens: with 1844674407370955161 accumulated, a final digit 5
// still fits (2^64-1) but 6 fails, since (kMax - 6) / 10 is 1844674407370955160.
std::optional<std::uint64_t> parse_epoch(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Zero never names an attempt: the epoch starts at 0 and the first attempt makes it 1.
  if (value == 0) return std::nullopt;
  return value;
}

void emit_lifecycle(App& app, std::string_view event, std::optional<std::uint64_t> epoch) {
  Json payload = Json::object();
  payload["event"] = std::string(event);
  if (epoch) payload["epoch"] = std::to_string(*epoch);
  app.emit("pexora://lifecycle", payload);
}

// Raising the epoch is what turns the previous attempt's timers, prompt and late page commands
// stale.
std::uint64_t CloseHandshake::start_attempt(CloseKind kind) {
  ++fields_.epoch;
  fields_.phase = ClosePhase{Tag::Requested, kind, {}};
  fields_.hidden_close_epoch.reset();
  return fields_.epoch;
}

void CloseHandshake::announce_attempt(std::uint64_t epoch) {
  emit_lifecycle(app_, "before-close", epoch);
  start_deadlines(epoch);
}

// Three outcomes: a running attempt only repeats its announcement under the same epoch; a
// Confirmed attempt younger than 2 s lets its own kind through once and goes Idle without a new
// epoch; anything else starts a new attempt.
CloseDecision CloseHandshake::request_close(CloseKind kind) {
  ClosePhase& p = fields_.phase;
  const std::uint64_t epoch = fields_.epoch;
  if (p.running()) {
    // A quit takes over a pending window close.
    if (kind == CloseKind::QuitApp && p.kind == CloseKind::CloseMainWindow) p.kind = CloseKind::QuitApp;
    emit_lifecycle(app_, "before-close", epoch);
    return {false, epoch};
  }
  // A confirmation older than kConfirmedPass, or a different kind not handled below, falls through
  // and starts a new attempt.
  if (p.tag == Tag::Confirmed && app_.clock().now() - p.confirmed_at <= kConfirmedPass) {
    if (kind == p.kind) {
      p = ClosePhase{};
      return {true, epoch};
    }
    // The confirmed quit's own window close waits for the quit.
    if (kind == CloseKind::CloseMainWindow && p.kind == CloseKind::QuitApp) {
      emit_lifecycle(app_, "before-close", epoch);
      return {false, epoch};
    }
  }
  const std::uint64_t started = start_attempt(kind);
  announce_attempt(started);
  return {false, started};
}

TerminateReply CloseHandshake::should_terminate() {
  // Without a main window there is no page to save, so the process may terminate at once; a
  // proceed here is the close raised by a confirmed quit.
  if (!app_.window("main") || request_close(CloseKind::QuitApp).proceed) {
    terminate_pending_.store(false);
    return TerminateReply::Now;
  }
  // The attempt's end answers through reply_should_terminate.
  terminate_pending_.store(true);
  return TerminateReply::Later;
}

void CloseHandshake::start_install_attempt() {
  if (fields_.phase.running()) {
    // A window close becomes the install; a quit stays a quit.
    if (fields_.phase.kind == CloseKind::CloseMainWindow) fields_.phase.kind = CloseKind::InstallUpdate;
    return;
  }
  announce_attempt(start_attempt(CloseKind::InstallUpdate));
}

// Flushing and Failed also answer true, so a repeated acknowledgement is accepted without changing
// the phase.
bool CloseHandshake::begin_close_flush(std::string_view epoch_text) {
  const auto epoch = parse_epoch(epoch_text);
  if (!epoch || *epoch != fields_.epoch) return false;
  switch (fields_.phase.tag) {
    case Tag::Requested:
      fields_.phase.tag = Tag::Flushing;
      return true;
    case Tag::Flushing:
    case Tag::Failed:
      return true;
    case Tag::Idle:
    case Tag::Confirmed:
      return false;
  }
  return false;
}

void CloseHandshake::close_flush_failed(std::string_view epoch_text) {
  const auto epoch = parse_epoch(epoch_text);
  if (epoch && mark_flush_failed(*epoch)) show_save_prompt(*epoch, SavePromptReason::FlushFailed);
}

Status CloseHandshake::confirm_close(std::string_view epoch_text) {
  const auto epoch = parse_epoch(epoch_text);
  if (!epoch || *epoch != fields_.epoch || !fields_.phase.running()) return {};
  const CloseKind kind = fields_.phase.kind;
  // A confirm after a deadline gave up is still heard; the prompt's answer then finds
  // the attempt confirmed and does nothing.
  fields_.phase = ClosePhase{Tag::Confirmed, kind, app_.clock().now()};
  Status done = perform_confirmed_close(kind);
  if (done) return {};
  // Only when the attempt is still this one and still Confirmed does it go back to Requested, so
  // that mark_flush_failed below accepts it and the prompt opens with CloseFailed.
  if (fields_.epoch == *epoch && fields_.phase.tag == Tag::Confirmed) {
    fields_.phase = ClosePhase{Tag::Requested, kind, {}};
  }
  if (mark_flush_failed(*epoch)) show_save_prompt(*epoch, SavePromptReason::CloseFailed);
  return done;
}

Status CloseHandshake::perform_confirmed_close(CloseKind kind) {
  switch (kind) {
    case CloseKind::QuitApp:
      quit_now();
      return {};
    case CloseKind::CloseMainWindow: {
      auto main = app_.window("main");
      if (!main) return make_error("MAIN_WINDOW_MISSING");
      // Raises the window's own close request, which the confirmed attempt lets pass.
      if (auto st = main->close(); !st) return make_error("close: " + st.error());
      return {};
    }
    case CloseKind::InstallUpdate:
      install_update(fields_.epoch);
      return {};
  }
  return {};
}

// A proceed here leaves the phase Idle under the same epoch, which is recorded so show_main_window
// can repeat "close-hidden"; an attempt started in the meantime leaves it unrecorded.
void CloseHandshake::on_main_window_close_request(platform::WindowEvent& event) {
  const CloseDecision d = request_close(CloseKind::CloseMainWindow);
  // The window is never destroyed by its close request; a granted close hides it.
  if (event.prevent_close) event.prevent_close();
  if (!d.proceed) return;
  if (auto main = app_.window("main")) (void)main->hide();
  if (fields_.phase.tag == Tag::Idle && fields_.epoch == d.epoch) fields_.hidden_close_epoch = d.epoch;
  emit_lifecycle(app_, "close-hidden", d.epoch);
}

void CloseHandshake::cancel_pending_close(std::uint64_t epoch) {
  // The install's blocking work ends here when it stops before restarting.
  if (!app_.is_main_thread()) {
    (void)app_.run_on_main([this, epoch] { cancel_pending_close(epoch); });
    return;
  }
  if (fields_.epoch != epoch) return;
  fields_.phase = ClosePhase{};
  fields_.hidden_close_epoch.reset();
  emit_lifecycle(app_, "close-cancelled", epoch);
}

void CloseHandshake::show_main_window() {
  // Window operations belong to the main thread.
  if (!app_.is_main_thread()) {
    (void)app_.run_on_main([this] { show_main_window(); });
    return;
  }
  if (auto main = app_.window("main")) {
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
  }
  if (fields_.phase.tag == Tag::Idle && fields_.hidden_close_epoch) {
    emit_lifecycle(app_, "close-hidden", *fields_.hidden_close_epoch);
  }
}

bool CloseHandshake::reply_should_terminate(bool terminate) {
  // The exchange makes the reply happen at most once per put-off request, whichever thread gets
  // there first.
  if (!terminate_pending_.exchange(false)) return false;
  App& app = app_;
  (void)app.run_on_main([&app, terminate] { app.reply_to_terminate(terminate); });
  return true;
}

// When the event loop refuses the exit, or the main thread cannot be reached, the process is ended
// directly with the same status.
void CloseHandshake::exit_application(int status) {
  App& app = app_;
  auto request = [&app, status] {
    if (!app.request_exit(status)) app.exit_process(status);
  };
  if (app.is_main_thread()) {
    request();
  } else if (!app.run_on_main(request)) {
    app.exit_process(status);
  }
}

void CloseHandshake::quit_now() {
  // A waiting termination request answered true ends the application; without one the event loop
  // is asked to exit with 0.
  if (!reply_should_terminate(true)) exit_application(0);
}

void CloseHandshake::install_update(std::uint64_t epoch) {
  if (update_.install) update_.install(epoch);
}

// Failed itself is not accepted, so each attempt opens the save prompt at most once however many
// failures and deadlines arrive.
bool CloseHandshake::mark_flush_failed(std::uint64_t epoch) {
  if (fields_.epoch != epoch || (fields_.phase.tag != Tag::Requested && fields_.phase.tag != Tag::Flushing)) {
    return false;
  }
  fields_.phase.tag = Tag::Failed;
  return true;
}

void CloseHandshake::start_deadlines(std::uint64_t epoch) {
  // Older attempts' timers stay: finding another epoch, they do nothing.
  (void)app_.run_after(kAcknowledgeWithin, [this, epoch] { on_deadline(epoch, true); });
}

// The first deadline while still Requested means the page never answered (PageSilent); the second
// one is the flush overrunning (FlushTimedOut). Confirmed, Idle or Failed attempts pass through
// mark_flush_failed untouched.
void CloseHandshake::on_deadline(std::uint64_t epoch, bool first) {
  if (fields_.epoch != epoch) return;
  if (first && fields_.phase.tag == Tag::Flushing) {
    (void)app_.run_after(kFlushWithin, [this, epoch] { on_deadline(epoch, false); });
    return;
  }
  if (mark_flush_failed(epoch)) {
    show_save_prompt(epoch, first ? SavePromptReason::PageSilent : SavePromptReason::FlushTimedOut);
  }
}

void CloseHandshake::show_save_prompt(std::uint64_t epoch, SavePromptReason reason) {
  // The update's texts only while the prompt's attempt is the current install.
  const bool for_update =
      fields_.epoch == epoch && fields_.phase.tag != Tag::Idle && fields_.phase.kind == CloseKind::InstallUpdate;
  shell::show_save_prompt(app_, reason, for_update, [this, epoch, for_update](SavePromptAnswer answer) {
    on_prompt_answer(epoch, for_update, answer);
  });
}

// Retry starts a new epoch with the same kind; Leave resets the phase and carries out the kind
// without the page, destroying the window rather than closing it so no new close request arises;
// Cancel resets the phase and answers a waiting termination with false.
void CloseHandshake::on_prompt_answer(std::uint64_t epoch, bool for_update, SavePromptAnswer answer) {
  // An answer for an attempt that moved on changes nothing.
  if (fields_.epoch != epoch || fields_.phase.tag != Tag::Failed) return;
  const CloseKind kind = fields_.phase.kind;
  switch (answer) {
    case SavePromptAnswer::Retry:
      // A pending termination request stays pending for the new attempt.
      announce_attempt(start_attempt(kind));
      return;
    case SavePromptAnswer::Leave:
      fields_.phase = ClosePhase{};
      fields_.hidden_close_epoch.reset();
      switch (kind) {
        case CloseKind::CloseMainWindow:
          if (auto main = app_.window("main")) (void)main->destroy();
          return;
        case CloseKind::QuitApp:
          quit_now();
          return;
        case CloseKind::InstallUpdate:
          install_update(epoch);
          return;
      }
      return;
    case SavePromptAnswer::Cancel:
      fields_.phase = ClosePhase{};
      fields_.hidden_close_epoch.reset();
      (void)reply_should_terminate(false);
      if (for_update && update_.cancelled_at_prompt) update_.cancelled_at_prompt();
      emit_lifecycle(app_, "close-cancelled", epoch);
      return;
  }
}

}  // namespace pexora::shell
