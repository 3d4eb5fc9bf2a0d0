#include "shell/close_handshake.hpp"

#include <limits>

#include "shell/quit_delegate.hpp"
#include "shell/save_prompt.hpp"
#include "shell/updater/updater.hpp"

namespace pexora::shell {

using platform::App;
using Tag = ClosePhase::Tag;

namespace {

// A confirmed attempt lets the close request it raised itself pass within this time.
constexpr auto kConfirmedPass = std::chrono::seconds(2);

std::shared_ptr<CloseHandshake> handshake(App& app) { return app.state().get<CloseHandshake>(); }

// A new attempt of `kind`; answers the new epoch.
std::uint64_t start_attempt(CloseFields& f, CloseKind kind) {
  ++f.epoch;
  f.phase = ClosePhase{Tag::Requested, kind, {}};
  f.hidden_close_epoch.reset();
  return f.epoch;
}

void announce_attempt(App& app, std::uint64_t epoch) {
  emit_lifecycle(app, "before-close", epoch);
  spawn_close_watchdog(app, epoch);
}

}  // namespace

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
  if (value == 0) return std::nullopt;
  return value;
}

CloseDecision request_close(App& app, CloseKind kind) {
  auto hs = handshake(app);
  if (!hs) return {true, 0};
  const auto now = app.clock().now();
  enum class Next { Join, Proceed, Start };
  struct Decision {
    Next next;
    std::uint64_t epoch;
  };
  const Decision d = hs->with([&](CloseFields& f) -> Decision {
    ClosePhase& p = f.phase;
    if (p.running()) {
      // A quit takes over a pending window close.
      if (kind == CloseKind::QuitApp && p.kind == CloseKind::CloseMainWindow) p.kind = CloseKind::QuitApp;
      return {Next::Join, f.epoch};
    }
    if (p.tag == Tag::Confirmed && now - p.confirmed_at <= kConfirmedPass) {
      if (kind == p.kind) {
        p = ClosePhase{};
        return {Next::Proceed, f.epoch};
      }
      if (kind == CloseKind::CloseMainWindow && p.kind == CloseKind::QuitApp) return {Next::Join, f.epoch};
    }
    return {Next::Start, start_attempt(f, kind)};
  });
  switch (d.next) {
    case Next::Proceed:
      return {true, d.epoch};
    case Next::Join:
      emit_lifecycle(app, "before-close", d.epoch);
      return {false, d.epoch};
    case Next::Start:
      announce_attempt(app, d.epoch);
      return {false, d.epoch};
  }
  return {false, d.epoch};
}

void start_install_attempt(App& app) {
  auto hs = handshake(app);
  if (!hs) return;
  const std::optional<std::uint64_t> started = hs->with([](CloseFields& f) -> std::optional<std::uint64_t> {
    if (f.phase.running()) {
      // A window close becomes the install; a quit stays a quit.
      if (f.phase.kind == CloseKind::CloseMainWindow) f.phase.kind = CloseKind::InstallUpdate;
      return std::nullopt;
    }
    return start_attempt(f, CloseKind::InstallUpdate);
  });
  if (started) announce_attempt(app, *started);
}

bool begin_close_flush(App& app, std::string_view epoch_text) {
  const auto epoch = parse_epoch(epoch_text);
  if (!epoch) return false;
  auto hs = handshake(app);
  if (!hs) return false;
  return hs->with([&](CloseFields& f) {
    if (f.epoch != *epoch) return false;
    switch (f.phase.tag) {
      case Tag::Requested:
        f.phase.tag = Tag::Flushing;
        return true;
      case Tag::Flushing:
      case Tag::Failed:
        return true;
      case Tag::Idle:
      case Tag::Confirmed:
        return false;
    }
    return false;
  });
}

void close_flush_failed(App& app, std::string_view epoch_text) {
  const auto epoch = parse_epoch(epoch_text);
  if (!epoch) return;
  if (mark_flush_failed(app, *epoch)) show_save_prompt(app, *epoch, SavePromptReason::FlushFailed);
}

Status confirm_close(App& app, std::string_view epoch_text) {
  const auto epoch = parse_epoch(epoch_text);
  if (!epoch) return {};
  auto hs = handshake(app);
  if (!hs) return {};
  const auto now = app.clock().now();
  const std::optional<CloseKind> kind = hs->with([&](CloseFields& f) -> std::optional<CloseKind> {
    if (f.epoch != *epoch || !f.phase.running()) return std::nullopt;
    f.phase = ClosePhase{Tag::Confirmed, f.phase.kind, now};
    return f.phase.kind;
  });
  if (!kind) return {};
  if (*kind == CloseKind::InstallUpdate) {
    updater::install_downloaded_update(app, *epoch);
    return {};
  }
  Status done = perform_confirmed_close(app, *kind);
  if (done) return {};
  hs->with([&](CloseFields& f) {
    if (f.epoch == *epoch && f.phase.tag == Tag::Confirmed) f.phase = ClosePhase{Tag::Requested, *kind, {}};
  });
  if (mark_flush_failed(app, *epoch)) show_save_prompt(app, *epoch, SavePromptReason::CloseFailed);
  return done;
}

Status perform_confirmed_close(App& app, CloseKind kind) {
  switch (kind) {
    case CloseKind::QuitApp:
      if (!reply_should_terminate(app, true)) exit_application(app, 0);
      return {};
    case CloseKind::CloseMainWindow: {
      auto main = app.window("main");
      if (!main) return make_error("MAIN_WINDOW_MISSING");
      // Raises the window's own close request, which the confirmed attempt lets pass.
      if (auto st = main->close(); !st) return make_error("close: " + st.error());
      return {};
    }
    case CloseKind::InstallUpdate: {
      std::uint64_t epoch = 0;
      if (auto hs = handshake(app)) epoch = hs->with([](CloseFields& f) { return f.epoch; });
      updater::install_downloaded_update(app, epoch);
      return {};
    }
  }
  return {};
}

bool mark_flush_failed(App& app, std::uint64_t epoch) {
  auto hs = handshake(app);
  if (!hs) return false;
  return hs->with([&](CloseFields& f) {
    if (f.epoch != epoch || (f.phase.tag != Tag::Requested && f.phase.tag != Tag::Flushing)) return false;
    f.phase.tag = Tag::Failed;
    return true;
  });
}

void cancel_pending_close(App& app, std::uint64_t epoch) {
  // The install's blocking work ends here when it stops before restarting.
  if (!app.is_main_thread()) {
    (void)app.run_on_main([&app, epoch] { cancel_pending_close(app, epoch); });
    return;
  }
  auto hs = handshake(app);
  if (!hs) return;
  const bool cancelled = hs->with([&](CloseFields& f) {
    if (f.epoch != epoch) return false;
    f.phase = ClosePhase{};
    f.hidden_close_epoch.reset();
    return true;
  });
  if (cancelled) emit_lifecycle(app, "close-cancelled", epoch);
}

void show_main_window(App& app) {
  // Window operations belong to the main thread.
  if (!app.is_main_thread()) {
    (void)app.run_on_main([&app] { show_main_window(app); });
    return;
  }
  if (auto main = app.window("main")) {
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
  }
  auto hs = handshake(app);
  if (!hs) return;
  const std::optional<std::uint64_t> hidden = hs->with([](CloseFields& f) -> std::optional<std::uint64_t> {
    if (f.phase.tag != Tag::Idle) return std::nullopt;
    return f.hidden_close_epoch;
  });
  if (hidden) emit_lifecycle(app, "close-hidden", *hidden);
}

void handle_main_window_close_request(App& app, platform::WindowEvent& event) {
  const CloseDecision d = request_close(app, CloseKind::CloseMainWindow);
  // The window is never destroyed by its close request; a granted close hides it.
  if (event.prevent_close) event.prevent_close();
  if (!d.proceed) return;
  if (auto main = app.window("main")) (void)main->hide();
  if (auto hs = handshake(app)) {
    hs->with([&](CloseFields& f) {
      if (f.phase.tag == Tag::Idle && f.epoch == d.epoch) f.hidden_close_epoch = d.epoch;
    });
  }
  emit_lifecycle(app, "close-hidden", d.epoch);
}

}  // namespace pexora::shell
