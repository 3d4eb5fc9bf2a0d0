// Set-up of the updater and the two commands that read or reset its record.
#include "shell/updater/status_commands.hpp"

#include "shell/manifest/context.hpp"
#include "shell/manifest/deployment.hpp"
#include "shell/updater/state.hpp"

namespace pexora::shell::updater {

std::shared_ptr<DesktopUpdater> make_configured_updater(platform::App& app) {
  UpdaterSetup setup;
  // Without an ApplicationContext, the version and identifier start empty and are filled by the
  // fallbacks below.
  if (auto context = app.state().get<manifest::ApplicationContext>()) {
    // An empty configured version falls back to the product's version.
    setup.version = context->config.version.empty() ? context->product.version : context->config.version;
    setup.updater = context->config.updater;
    setup.identifier = context->config.identifier;
  }
  const auto& deployment = manifest::deployment();
  // A deployment override wins over either source.
  if (!deployment.version_override.empty()) setup.version = std::string(deployment.version_override);
  if (setup.identifier.empty()) setup.identifier = app.identifier();
  // Set only when a test trust anchor is present; load_backend and app_folder stay unset.
  if (auto ca = manifest::test_trust_anchor()) setup.ca_file = *ca;
  return make_desktop_updater(setup);
}

Json update_status(platform::App& app) {
  auto updater = find_updater(app);
  // With no updater registered, both commands answer an empty object.
  if (!updater) return Json::object();
  return serialize_updater_status(updater_status_snapshot(*updater));
}

Json updater_reset_error(platform::App& app) {
  auto updater = find_updater(app);
  if (!updater) return Json::object();
  UpdaterStatus copy = updater->locked([](UpdaterFields& f) {
    auto& s = f.status;
    // Outside the Error phase, the record is returned and sent unchanged.
    if (s.phase != UpdaterPhase::Error) return s;
    s.clear_error();
    // The phase follows what survives. Downloaded bytes with a pending update go back to Ready, a
    // pending update alone to Available, and nothing to Idle or Disabled by configuration. Byte
    // counts are cleared unless the bytes are kept.
    if (f.downloaded_bytes && f.pending_update) {
      s.phase = UpdaterPhase::Ready;
      s.message = text_ready_again(s.available_version.value_or(""));
    } else if (f.pending_update) {
      s.phase = UpdaterPhase::Available;
      s.downloaded_bytes.reset();
      s.total_bytes.reset();
      s.message = text_available(s.current_version, f.pending_update->version);
    } else {
      s.phase = s.updater_configured ? UpdaterPhase::Idle : UpdaterPhase::Disabled;
      s.downloaded_bytes.reset();
      s.total_bytes.reset();
      s.message = idle_status_message(s.current_version, s.signing, s.updater_configured);
    }
    return s;
  });
  // Sent after the lock is released, from the copy taken inside it.
  emit_updater_status(app, copy);
  return serialize_updater_status(copy);
}

}  // namespace pexora::shell::updater
