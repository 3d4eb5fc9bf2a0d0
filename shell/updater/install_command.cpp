// updater_install_and_restart and the install that the close handshake starts.
#include "shell/updater/install_command.hpp"

#include <cerrno>
#include <cstdio>

#include "shell/close_handshake.hpp"
#include "shell/updater/backend.hpp"
#include "shell/updater/restart.hpp"

namespace pexora::shell::updater {
namespace {

// The error code and user-facing text put on the status when an install attempt ends without a
// restart. Both fields point to static strings.
struct InstallFailure {
  const char* code;
  const char* text;
};

constexpr InstallFailure kSignatureFailure{"SIGNATURE_ERROR", "更新包签名或版本校验未通过，已取消安装以保护应用安全。"};

// By the errno of the step that failed: a location this user cannot write to.
InstallFailure classify_install_failure(int err) {
  // These errnos mean the folder cannot be written by this user; EXDEV is what a rename across
  // file systems fails with. Any other value, including 0 when no errno exists, gives
  // INSTALL_FAILED.
  if (err == EROFS || err == EACCES || err == EPERM || err == EXDEV)
    return {"INSTALL_PERMISSION_ERROR",
            "无法写入当前应用位置。请将应用文件夹移到当前用户可写入的位置，或重新安装「岚芽脑图」后再重试更新。"};
  return {"INSTALL_FAILED", "安装更新包失败，当前版本和本机数据未受影响。可稍后重试或前往官网下载安装包覆盖安装。"};
}

// Hands the attempt's epoch to the close handshake's cancel, so a failed or abandoned install does
// not leave that close pending.
void cancel_pending_close(platform::App& app, std::uint64_t epoch) {
  app.state().need<CloseHandshake>().cancel_pending_close(epoch);
}

// Puts the update and its bytes back into the fields, which install_downloaded_update had emptied,
// so a retry needs no new download. The status copy is taken under the lock and sent after it is
// released, before the close is cancelled.
void fail_install(platform::App& app, DesktopUpdater& updater, FoundUpdate update, std::vector<std::uint8_t> bytes,
                  std::uint64_t epoch, InstallFailure failure) {
  UpdaterStatus copy = updater.locked([&](UpdaterFields& f) {
    f.pending_update = std::move(update);
    f.downloaded_bytes = std::move(bytes);
    f.status.set_error(failure.code, failure.text);
    return f.status;
  });
  emit_updater_status(app, copy);
  cancel_pending_close(app, epoch);
}

// Runs on a blocking worker. It verifies, finds the target, installs, then arms the restart and
// asks the loop to exit. Every failure before the restart is armed returns through fail_install.
void install_update_task(platform::App& app, const std::shared_ptr<DesktopUpdater>& updater, FoundUpdate update,
                         std::vector<std::uint8_t> bytes, std::uint64_t epoch) {
  auto backend = updater->backend();
  // A backend that fails to load has no errno, so the failure is classified with 0
  // (INSTALL_FAILED) and its text goes only to standard error.
  if (!backend) {
    std::fprintf(stderr, "pexora: %s\n", backend.error().c_str());
    return fail_install(app, *updater, std::move(update), std::move(bytes), epoch, classify_install_failure(0));
  }
  // The bytes are verified again just before installing, and any failure here is reported as the
  // signature failure, whatever its text.
  if (auto st = (*backend)->verify(update, bytes); !st)
    return fail_install(app, *updater, std::move(update), std::move(bytes), epoch, kSignatureFailure);
  const auto& settings = updater->settings();
  auto target = (*backend)->find_target(settings.identifier, settings.app_folder);
  if (!target)
    return fail_install(app, *updater, std::move(update), std::move(bytes), epoch,
                        classify_install_failure(target.error_code()));
  auto executable = (*backend)->install(*target, bytes, settings.identifier);
  if (!executable)
    return fail_install(app, *updater, std::move(update), std::move(bytes), epoch,
                        classify_install_failure(executable.error_code()));

  // Marked first: however the process ends from here, the backend starts the new version once.
  // A new version that cannot start leaves this one running, and the page hears why.
  app.set_restart(
      *executable, own_arguments(),
      [&app, updater, update = std::move(update), bytes = std::move(bytes), epoch](const std::string&) mutable {
        // When the new version cannot start, this reports INSTALL_FAILED through fail_install,
        // handing back the update and bytes moved into this callback.
        fail_install(app, *updater, std::move(update), std::move(bytes), epoch, classify_install_failure(0));
      });
  // Failing, the loop is already ending (or gone) and the process with it, without us.
  (void)app.request_exit(kRestartExitCode);
}

}  // namespace

// Only checks that a downloaded update is held and starts the handshake; the bytes are taken
// later, when the handshake calls install_downloaded_update.
Status updater_install_and_restart(platform::App& app) {
  auto updater = find_updater(app);
  // `updater` may be null, and both the update and its bytes must be present.
  bool ready = updater && updater->locked([](UpdaterFields& f) { return f.pending_update && f.downloaded_bytes; });
  if (!ready) return make_error("NO_DOWNLOADED_UPDATE");
  // The updater lock is released here; the handshake takes its own.
  app.state().need<CloseHandshake>().start_install_attempt();
  return {};
}

// Takes the update and bytes out under one lock, so a second call finds nothing and only cancels
// its own close. The Installing status is sent before the install is spawned.
void install_downloaded_update(platform::App& app, std::uint64_t epoch) {
  auto updater = find_updater(app);
  if (!updater) return cancel_pending_close(app, epoch);
  std::optional<FoundUpdate> update;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<UpdaterStatus> copy = updater->locked([&](UpdaterFields& f) -> std::optional<UpdaterStatus> {
    if (!f.pending_update || !f.downloaded_bytes) return std::nullopt;
    update = std::move(f.pending_update);
    bytes = std::move(f.downloaded_bytes);
    // A moved-from optional still holds a value, so these resets are what make the check above
    // reject later calls.
    f.pending_update.reset();
    f.downloaded_bytes.reset();
    f.status.phase = UpdaterPhase::Installing;
    f.status.clear_error();
    f.status.message = text_installing(update->version);
    return f.status;
  });
  if (!copy) return cancel_pending_close(app, epoch);
  emit_updater_status(app, *copy);
  // The install runs off the event loop. `app` is captured by reference, while the shared_ptr
  // keeps the updater alive for the task.
  app.runtime().spawn_blocking(
      [&app, updater, update = std::move(*update), bytes = std::move(*bytes), epoch]() mutable {
        install_update_task(app, updater, std::move(update), std::move(bytes), epoch);
      });
}

// Only while the update and bytes are still held does this go back to Ready with the cancel text;
// otherwise the current status is sent unchanged.
void cancel_install_at_prompt(platform::App& app) {
  auto updater = find_updater(app);
  if (!updater) return;
  UpdaterStatus copy = updater->locked([](UpdaterFields& f) {
    if (f.pending_update && f.downloaded_bytes) {
      f.status.phase = UpdaterPhase::Ready;
      f.status.clear_error();
      // Without an available version the message is built with an empty version text.
      f.status.message = text_install_cancelled(f.status.available_version.value_or(""));
    }
    return f.status;
  });
  emit_updater_status(app, copy);
}

}  // namespace pexora::shell::updater
