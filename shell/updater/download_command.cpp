// updater_download: fetches and verifies the pending update, reporting progress.
#include "shell/updater/download_command.hpp"

#include "platform/guarded.hpp"
#include "shell/updater/backend.hpp"

namespace pexora::shell::updater {
namespace {

constexpr const char* kSignatureText = "更新包签名或版本校验未通过，已拒绝下载结果以保护应用安全。";
constexpr const char* kDownloadText = "下载更新包失败，请检查网络连接后重试。";

// Runs on the blocking pool. Each progress report locks the fields, records the counts and emits
// the status. On success the archive moves into the updater fields and the phase becomes Ready; on
// failure the archive is cleared and the status carries the error. Either way end() releases the
// busy flag taken by updater_download before the reply is answered.
void run_download(platform::App& app, const std::shared_ptr<DesktopUpdater>& updater, const FoundUpdate& update,
                  const platform::Reply& reply) {
  auto report = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    UpdaterStatus copy = updater->locked([&](UpdaterFields& f) {
      f.status.downloaded_bytes = received;
      f.status.total_bytes = total;
      return f.status;
    });
    emit_updater_status(app, copy);
  };
  DownloadResult result;
  // An exception (memory for the archive ran out) fails this download like any other.
  if (auto failed = platform::run_guarded("updater_download", [&] {
        auto backend = updater->backend();
        result = backend ? (*backend)->download(update, app.clock(), report)
                         : DownloadResult{{}, DownloadFailure::Transfer, backend.error()};
      }))
    result = DownloadResult{{}, DownloadFailure::Transfer, *failed};

  if (!result.failure) {
    const std::uint64_t size = result.bytes.size();
    UpdaterStatus copy = updater->locked([&](UpdaterFields& f) {
      auto& s = f.status;
      f.downloaded_bytes = std::move(result.bytes);
      s.phase = UpdaterPhase::Ready;
      s.downloaded_bytes = size;
      // When no length was announced, the final size also serves as the total.
      if (!s.total_bytes) s.total_bytes = size;
      s.clear_error();
      s.message = text_downloaded(update.version);
      return s;
    });
    emit_updater_status(app, copy);
    updater->end();
    return reply.resolve(serialize_updater_status(copy));
  }

  // Only a signature failure gets SIGNATURE_ERROR; every other failure, a missing backend
  // included, is DOWNLOAD_FAILED.
  const bool signature = *result.failure == DownloadFailure::Signature;
  const char* code = signature ? "SIGNATURE_ERROR" : "DOWNLOAD_FAILED";
  UpdaterStatus copy = updater->locked([&](UpdaterFields& f) {
    f.downloaded_bytes.reset();
    f.status.set_error(code, signature ? kSignatureText : kDownloadText);
    return f.status;
  });
  emit_updater_status(app, copy);
  updater->end();
  reply.reject(code);
}

}  // namespace

// Takes the busy flag first, then decides under the lock. A ready archive is answered without
// downloading again, and a missing pending update is rejected. Otherwise the pending update is
// copied, the phase switches to Downloading, and the transfer goes to the blocking pool.
void updater_download(platform::App& app, platform::Reply reply) {
  auto updater = find_updater(app);
  if (!updater) return reply.reject("NO_PENDING_UPDATE");
  if (!updater->try_begin()) return reply.reject("UPDATER_BUSY");

  enum class Start { AlreadyReady, NothingPending, Go };
  std::optional<FoundUpdate> update;
  UpdaterStatus copy;
  Start start = updater->locked([&](UpdaterFields& f) {
    // Ready needs both the archive and the phase; an archive held in any other phase is downloaded
    // again.
    if (f.downloaded_bytes && f.status.phase == UpdaterPhase::Ready) {
      copy = f.status;
      return Start::AlreadyReady;
    }
    if (!f.pending_update) return Start::NothingPending;
    // The pending update is copied, so a check that later replaces pending_update does not change
    // this download.
    update = *f.pending_update;
    f.downloaded_bytes.reset();
    auto& s = f.status;
    s.phase = UpdaterPhase::Downloading;
    s.downloaded_bytes = 0;
    s.total_bytes.reset();
    s.clear_error();
    s.message = text_downloading(update->version);
    copy = s;
    return Start::Go;
  });
  if (start == Start::AlreadyReady) {
    updater->end();
    return reply.resolve(serialize_updater_status(copy));
  }
  if (start == Start::NothingPending) {
    updater->end();
    return reply.reject("NO_PENDING_UPDATE");
  }
  emit_updater_status(app, copy);
  // The stop token lets shutdown end the transfer while it waits on the network.
  update->request.stop = app.runtime().stop_token();
  // The transfer waits on the network: the blocking pool, not a worker.
  app.runtime().spawn_blocking([&app, updater, update = std::move(*update), reply = std::move(reply)] {
    platform::run_answering(reply, "updater_download", [&] { run_download(app, updater, update, reply); });
  });
}

}  // namespace pexora::shell::updater
