#pragma once
#include <cstdint>

#include "platform/app.hpp"

namespace pexora::shell::updater {

// Starts or joins the close handshake's install attempt; error: "NO_DOWNLOADED_UPDATE".
Status updater_install_and_restart(platform::App& app);

// Called by the close handshake when an InstallUpdate attempt is confirmed or the user
// chose to install without saving.
void install_downloaded_update(platform::App& app, std::uint64_t epoch);
// The save prompt's cancel of an install attempt: back to ready when the bytes are
// kept, then the record is sent on "pexora://updater".
void cancel_install_at_prompt(platform::App& app);

}  // namespace pexora::shell::updater
