/*
 * Gives each close attempt a watchdog on the app's timer. Five seconds after the attempt starts,
 * an attempt still Requested moves to Failed and gets the PageSilent save prompt. One already
 * Flushing gets twenty-five seconds more before the FlushTimedOut prompt. Each check is tied to
 * the attempt's epoch, so a newer attempt or a later phase silences it.
 */
#include <chrono>

#include "shell/close_handshake.hpp"
#include "shell/save_prompt.hpp"

namespace pexora::shell {

using platform::App;
using Tag = ClosePhase::Tag;

namespace {

constexpr auto kAcknowledgeWithin = std::chrono::seconds(5);
constexpr auto kFlushWithin = std::chrono::seconds(25);

enum class Check { Stop, Prompt, Wait };

// A stale or finished attempt stops the watchdog; one that must give up moves to Failed.
Check check_attempt(App& app, std::uint64_t epoch, bool first) {
  auto hs = app.state().get<CloseHandshake>();
  if (!hs) return Check::Stop;
  return hs->with([&](CloseFields& f) {
    if (f.epoch != epoch) return Check::Stop;
    // Flushing at the first check is not yet a failure; Requested at either check, or Flushing at
    // the second, is.
    if (f.phase.tag == Tag::Flushing && first) return Check::Wait;
    if (f.phase.tag != Tag::Requested && f.phase.tag != Tag::Flushing) return Check::Stop;
    f.phase.tag = Tag::Failed;
    return Check::Prompt;
  });
}

void second_check(App& app, std::uint64_t epoch) {
  if (check_attempt(app, epoch, false) == Check::Prompt) show_save_prompt(app, epoch, SavePromptReason::FlushTimedOut);
}

void first_check(App& app, std::uint64_t epoch) {
  switch (check_attempt(app, epoch, true)) {
    case Check::Stop:
      return;
    case Check::Prompt:
      show_save_prompt(app, epoch, SavePromptReason::PageSilent);
      return;
    case Check::Wait:
      (void)app.run_after(kFlushWithin, [&app, epoch] { second_check(app, epoch); });
      return;
  }
}

}  // namespace

void spawn_close_watchdog(App& app, std::uint64_t epoch) {
  if (!app.state().get<CloseHandshake>()) return;
  // Older attempts' timers stay: finding another epoch, they do nothing.
  (void)app.run_after(kAcknowledgeWithin, [&app, epoch] { first_check(app, epoch); });
}

}  // namespace pexora::shell
