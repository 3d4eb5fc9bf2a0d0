// The table of the updater's work, as the module exports it.
#include "shell/updater/backend_table.hpp"

#include "shell/updater/backend.hpp"

namespace pexora::shell::updater {
namespace {

// Forwarders: each passes its arguments unchanged to download_update or install_archive.
DownloadResult download(const FoundUpdate& update, platform::Clock& clock, const ProgressReport& report) {
  return download_update(update, clock, report);
}

Result<std::filesystem::path> install(const InstallTarget& target, std::span<const std::uint8_t> archive,
                                      const std::string& identifier) {
  return install_archive(target, archive, identifier);
}

// Field order follows UpdaterBackend: abi, check, download, verify, find_target, install; the abi
// is this build's kBackendAbi, which the loader compares.
constexpr UpdaterBackend kTable{kBackendAbi,         run_update_check,    download,
                                verify_update_bytes, find_install_target, install};

}  // namespace

const UpdaterBackend* linked_updater_backend() { return &kTable; }

}  // namespace pexora::shell::updater

// The unmangled, exported entry the loader finds by name through kBackendSymbol; it returns the
// same static table as linked_updater_backend.
extern "C" __attribute__((visibility("default"))) const pexora::shell::updater::UpdaterBackend*
pexora_updater_backend() {
  return pexora::shell::updater::linked_updater_backend();
}
