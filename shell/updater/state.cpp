/*
 * Keeps the updater's status record and its wire form. phase_name and serialize_updater_status
 * turn an UpdaterStatus into the JSON that emit_updater_status sends on kUpdaterEvent, and the
 * text_* helpers build the user-facing message for each phase. make_desktop_updater reads the
 * setup's "updater" JSON, keeps a trimmed pubkey and the non-blank endpoints, and decides whether
 * updates are configured. register_desktop_updater stores a single instance in the app state, and
 * find_updater fetches it later. Status is changed under DesktopUpdater::locked, and
 * updater_status_snapshot copies it under that lock.
 */
#include "shell/updater/state.hpp"

#include "shell/updater/backend_loader.hpp"
#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {

const char* phase_name(UpdaterPhase phase) {
  switch (phase) {
    case UpdaterPhase::Disabled:
      return "disabled";
    case UpdaterPhase::Idle:
      return "idle";
    case UpdaterPhase::Checking:
      return "checking";
    case UpdaterPhase::UpToDate:
      return "up-to-date";
    case UpdaterPhase::Available:
      return "available";
    case UpdaterPhase::Downloading:
      return "downloading";
    case UpdaterPhase::Ready:
      return "ready";
    case UpdaterPhase::Installing:
      return "installing";
    case UpdaterPhase::Error:
      return "error";
  }
  // Reached only for a value outside the listed phases.
  return "error";
}

// Optional fields are left out of the object when unset instead of being written as null.
Json serialize_updater_status(const UpdaterStatus& s) {
  Json j = Json::object();
  j["currentVersion"] = s.current_version;
  j["signing"] = s.signing;
  j["updaterConfigured"] = s.updater_configured;
  if (s.endpoint) j["endpoint"] = *s.endpoint;
  j["phase"] = phase_name(s.phase);
  j["updateAvailable"] = s.update_available;
  if (s.available_version) j["availableVersion"] = *s.available_version;
  if (s.release_notes) j["releaseNotes"] = *s.release_notes;
  if (s.pub_date) j["pubDate"] = *s.pub_date;
  if (s.downloaded_bytes) j["downloadedBytes"] = *s.downloaded_bytes;
  if (s.total_bytes) j["totalBytes"] = *s.total_bytes;
  if (s.error_code) j["errorCode"] = *s.error_code;
  if (s.error_message) j["errorMessage"] = *s.error_message;
  j["message"] = s.message;
  return j;
}

// The unconfigured text takes priority over signing, and any signing value other than "signed"
// gets the unsigned-build text.
std::string idle_status_message(const std::string& version, const std::string& signing, bool configured) {
  if (!configured)
    return "当前版本 " + version + "。未配置更新源，不会自动提示可安装的新版本。文件仍通过原子写入保存。";
  if (signing == "signed") return "当前版本 " + version + "。正式签名构建，支持应用内检查并签名校验更新。";
  return "当前版本 " + version + "。此构建未签名，支持检查并安装经更新密钥签名的桌面更新包。";
}

std::string text_checking(const std::string& current) { return "当前版本 " + current + "。正在检查更新…"; }
std::string text_up_to_date(const std::string& current) { return "当前版本 " + current + " 已是最新版本。"; }
std::string text_available(const std::string& current, const std::string& version) {
  return "当前版本 " + current + "。发现新版本 " + version + "，可下载更新。";
}
std::string text_silent_failure(const std::string& current, const std::string& code) {
  return "当前版本 " + current + "。后台检查更新失败（" + code + "），可稍后手动重试。";
}
std::string text_downloading(const std::string& version) { return "正在下载更新 " + version + "…"; }
std::string text_downloaded(const std::string& version) {
  return "新版本 " + version + " 已下载并完成签名校验，保存本地修改后可立即重启安装。";
}
std::string text_ready_again(const std::string& version) { return "新版本 " + version + " 已下载就绪，可重启安装。"; }
std::string text_install_cancelled(const std::string& version) {
  return "已取消本次重启。新版本 " + version + " 仍保留在本机，可稍后安装。";
}
std::string text_installing(const std::string& version) { return "正在安装更新 " + version + " 并准备重启…"; }

DesktopUpdater::DesktopUpdater(UpdaterStatus status, UpdaterSettings settings) : settings_(std::move(settings)) {
  fields_.status = std::move(status);
}

std::shared_ptr<DesktopUpdater> make_desktop_updater(const UpdaterSetup& setup) {
  const Json& u = setup.updater;
  UpdaterSettings settings;
  bool key_set = false;
  if (u.is_object()) {
    if (auto it = u.find("pubkey"); it != u.end() && it->is_string()) {
      auto key = trim(it->get_ref<const std::string&>());
      // key_set needs a pubkey that is not blank after trimming, but the trimmed key is stored
      // even when it is empty.
      key_set = !key.empty();
      settings.request.pubkey = std::string(key);
    }
    if (auto it = u.find("endpoints"); it != u.end() && it->is_array()) {
      for (const auto& e : *it) {
        // Non-string entries are skipped and blank ones dropped, keeping the order; the first
        // surviving entry is shown as the status endpoint.
        if (!e.is_string()) continue;
        auto text = trim(e.get_ref<const std::string&>());
        if (!text.empty()) settings.endpoints.emplace_back(text);
      }
    }
    // Only a JSON boolean overrides the request's default value.
    if (auto it = u.find("requireSignedVersion"); it != u.end() && it->is_boolean())
      settings.request.require_signed_version = it->get<bool>();
  }
  settings.request.ca_file = setup.ca_file;
  settings.identifier = setup.identifier;
  settings.app_folder = setup.app_folder;
  settings.load_backend = setup.load_backend ? setup.load_backend : BackendLoader(load_updater_module);

  UpdaterStatus status;
  status.current_version = setup.version;
  status.signing = kSigning;
  if (!settings.endpoints.empty()) status.endpoint = settings.endpoints.front();
  // Both a key and an endpoint are needed. For example, a pubkey with endpoints [" "] leaves no
  // endpoint, so the phase starts as Disabled.
  status.updater_configured = key_set && status.endpoint.has_value();
  status.message = idle_status_message(status.current_version, status.signing, status.updater_configured);
  status.phase = status.updater_configured ? UpdaterPhase::Idle : UpdaterPhase::Disabled;
  return std::make_shared<DesktopUpdater>(std::move(status), std::move(settings));
}

void register_desktop_updater(platform::App& app, const UpdaterSetup& setup) {
  // A second registration keeps the first instance and ignores the new setup.
  if (app.state().get<DesktopUpdater>()) return;
  (void)app.state().add(make_desktop_updater(setup));
}

std::shared_ptr<DesktopUpdater> find_updater(platform::App& app) { return app.state().get<DesktopUpdater>(); }

UpdaterStatus updater_status_snapshot(DesktopUpdater& updater) {
  return updater.locked([](UpdaterFields& f) { return f.status; });
}

void emit_updater_status(platform::App& app, const UpdaterStatus& status) {
  app.emit(kUpdaterEvent, serialize_updater_status(status));
}

}  // namespace pexora::shell::updater
