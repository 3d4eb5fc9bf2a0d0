#pragma once
// Self-update: the shared state, the status record and the commands.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace pexora::shell::updater {

class DesktopUpdater;  // shell/updater/state.hpp

// Builds the DesktopUpdater from the compiled configuration (set-up steps 1-3).
std::shared_ptr<DesktopUpdater> make_configured_updater(platform::App& app);

// Commands.
Json update_status(platform::App& app);
Json updater_reset_error(platform::App& app);
void updater_check(platform::App& app, std::optional<bool> silent, platform::Reply reply);  // task
void updater_download(platform::App& app, platform::Reply reply);                           // task
Status updater_install_and_restart(platform::App& app);  // error: "NO_DOWNLOADED_UPDATE"

// Called by the close handshake when an InstallUpdate attempt is confirmed or the user
// chose to install without saving.
void install_downloaded_update(platform::App& app, std::uint64_t epoch);
// The save prompt's cancel of an install attempt: back to ready when the bytes are
// kept, then the record is sent on "pexora://updater".
void cancel_install_at_prompt(platform::App& app);

}  // namespace pexora::shell::updater
