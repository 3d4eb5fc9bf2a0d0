// updater_check: runs one check and records its outcome in the status record.
#include "shell/updater/check_command.hpp"

#include "platform/guarded.hpp"
#include "shell/updater/backend.hpp"
#include "shell/updater/check.hpp"
#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {
namespace {

// A check may start only when the updater is configured and no check, download, ready archive or
// install is in progress; every other phase, error and up-to-date included, allows a new one.
bool check_may_start(const UpdaterStatus& s) {
  if (!s.updater_configured) return false;
  switch (s.phase) {
    case UpdaterPhase::Checking:
    case UpdaterPhase::Downloading:
    case UpdaterPhase::Ready:
    case UpdaterPhase::Installing:
      return false;
    default:
      return true;
  }
}

// Runs on the blocking pool after the backend answers. Everything taken from the manifest is
// worked out before the lock, so the locked section only assigns. The status copy is then emitted,
// end() releases the busy flag taken in updater_check, and the reply is resolved with the copy.
void record_check(platform::App& app, DesktopUpdater& updater, bool silent, CheckResult result,
                  const platform::Reply& reply) {
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  if (result.update) {
    if (result.update->notes) notes = release_notes_text(*result.update->notes);
    // pub_date comes only from the raw manifest, and only when it is a string that is not blank
    // after trimming.
    if (auto it = result.update->raw.find("pub_date"); it != result.update->raw.end() && it->is_string()) {
      auto text = trim(it->get_ref<const std::string&>());
      if (!text.empty()) pub_date = std::string(text);
    }
  }
  UpdaterStatus copy = updater.locked([&](UpdaterFields& f) {
    auto& s = f.status;
    if (result.failure) {
      auto info = describe(*result.failure);
      // A silent check shows no error. It falls back to Available when an earlier check left a
      // pending update, and to Idle otherwise, and puts the failure code only in the message.
      if (!silent) {
        s.set_error(info.code, info.text);
      } else {
        s.phase = f.pending_update ? UpdaterPhase::Available : UpdaterPhase::Idle;
        s.clear_error();
        s.message = text_silent_failure(s.current_version, info.code);
      }
    } else if (!result.update) {
      // No update: the pending update and any downloaded archive are dropped, so a later download
      // or install cannot use a stale one.
      f.pending_update.reset();
      f.downloaded_bytes.reset();
      s.downloaded_bytes.reset();
      s.total_bytes.reset();
      s.update_available = false;
      s.phase = UpdaterPhase::UpToDate;
      s.available_version.reset();
      s.release_notes.reset();
      s.pub_date.reset();
      s.clear_error();
      s.message = text_up_to_date(s.current_version);
    } else {
      const std::string version = result.update->version;
      // A different version invalidates a downloaded archive and its progress counts; the same
      // version keeps them.
      if (s.available_version != version) {
        f.downloaded_bytes.reset();
        s.downloaded_bytes.reset();
        s.total_bytes.reset();
      }
      f.pending_update = std::move(*result.update);
      s.update_available = true;
      s.phase = UpdaterPhase::Available;
      s.available_version = version;
      s.release_notes = std::move(notes);
      s.pub_date = std::move(pub_date);
      s.clear_error();
      s.message = text_available(s.current_version, version);
    }
    return s;
  });
  // A silent check emits nothing unless it found an update; the reply gets the status either way.
  if (!silent || copy.phase == UpdaterPhase::Available) emit_updater_status(app, copy);
  updater.end();
  reply.resolve(serialize_updater_status(copy));
}

}  // namespace

// Answers at once with the current status when no check may start or another operation holds the
// updater. Otherwise it marks the status Checking and hands the network wait to the blocking pool,
// where record_check finishes it.
void updater_check(platform::App& app, std::optional<bool> silent_arg, platform::Reply reply) {
  auto updater = find_updater(app);
  if (!updater) return reply.reject("updater unavailable");
  const bool silent = silent_arg.value_or(false);
  if (!check_may_start(updater_status_snapshot(*updater)))
    return reply.resolve(serialize_updater_status(updater_status_snapshot(*updater)));
  // try_begin also catches a second command that arrives between the phase test and here; each
  // success is paired with the end() call in record_check.
  if (!updater->try_begin()) return reply.resolve(serialize_updater_status(updater_status_snapshot(*updater)));

  UpdaterStatus started = updater->locked([](UpdaterFields& f) {
    f.status.phase = UpdaterPhase::Checking;
    f.status.clear_error();
    f.status.message = text_checking(f.status.current_version);
    return f.status;
  });
  if (!silent) emit_updater_status(app, started);

  // The request carries the runtime's stop token, so shutdown ends the exchange.
  CheckRequest request{updater->settings().endpoints, started.current_version, updater->settings().request};
  request.request.stop = app.runtime().stop_token();
  // The network wait belongs on the blocking pool, not on a worker.
  app.runtime().spawn_blocking([&app, updater, silent, request = std::move(request), reply = std::move(reply)] {
    CheckResult result;
    // A missing module or an exception is the application's own failure, not the network's.
    if (auto failed = platform::run_guarded("updater_check", [&] {
          auto backend = updater->backend();
          result =
              backend ? (*backend)->check(request) : CheckResult{std::nullopt, CheckFailure::Other, backend.error()};
        }))
      result = CheckResult{std::nullopt, CheckFailure::Other, *failed};
    // record_check runs under run_answering with the same reply it resolves.
    platform::run_answering(reply, "updater_check",
                            [&] { record_check(app, *updater, silent, std::move(result), reply); });
  });
}

}  // namespace pexora::shell::updater
