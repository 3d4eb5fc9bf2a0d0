#include <chrono>
#include <cstdio>

#include "shell/close_handshake.hpp"
#include "shell/close_threads.hpp"
#include "shell/save_prompt.hpp"

namespace pexora::shell {

using platform::App;
using Tag = ClosePhase::Tag;

namespace {

constexpr auto kAcknowledgeWithin = std::chrono::seconds(5);
constexpr auto kFlushWithin = std::chrono::seconds(25);

enum class Check { Stop, Prompt, Wait };

// Under the lock: a stale or finished attempt stops the watchdog; one that must give
// up moves to Failed.
Check check_attempt(CloseHandshake& hs, std::uint64_t epoch, bool first) {
  return hs.locked([&](CloseFields& f) {
    if (f.epoch != epoch) return Check::Stop;
    if (f.phase.tag == Tag::Flushing && first) return Check::Wait;
    if (f.phase.tag != Tag::Requested && f.phase.tag != Tag::Flushing) return Check::Stop;
    f.phase.tag = Tag::Failed;
    return Check::Prompt;
  });
}

// The registry holds the handshake for as long as the application lives. When only this
// thread still holds it, the application has ended (only tests end one) and is not touched.
bool application_gone(const std::shared_ptr<CloseHandshake>& hs) { return hs.use_count() == 1; }

void watch(App& app, const std::shared_ptr<CloseHandshake>& hs, std::uint64_t epoch) {
  if (application_gone(hs)) return;
  platform::Clock& clock = app.clock();
  clock.sleep_for(kAcknowledgeWithin);
  const Check first = check_attempt(*hs, epoch, true);
  if (first == Check::Stop || application_gone(hs)) return;
  if (first == Check::Prompt) {
    show_save_prompt(app, epoch, SavePromptReason::PageSilent);
    return;
  }
  clock.sleep_for(kFlushWithin);
  if (check_attempt(*hs, epoch, false) == Check::Prompt && !application_gone(hs))
    show_save_prompt(app, epoch, SavePromptReason::FlushTimedOut);
}

}  // namespace

void spawn_close_watchdog(App& app, std::uint64_t epoch) {
  auto hs = app.state().get<CloseHandshake>();
  if (!hs) return;
  if (start_close_thread(hs, [&app, epoch](const std::shared_ptr<CloseHandshake>& held) { watch(app, held, epoch); }))
    return;
  // Without a watchdog a silent page would hold the attempt forever: hand it to the user.
  std::fprintf(stderr, "pexora: cannot start the close watchdog; asking the user at once\n");
  if (mark_flush_failed(app, epoch)) show_save_prompt(app, epoch, SavePromptReason::PageSilent);
}

}  // namespace pexora::shell
