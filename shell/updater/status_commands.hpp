#pragma once
// The updater's set-up and the two commands that read or reset its record.
#include <memory>

#include "platform/app.hpp"

namespace pexora::shell::updater {

class DesktopUpdater;  // shell/updater/state.hpp

// Builds the DesktopUpdater from the compiled configuration (set-up steps 1-3).
std::shared_ptr<DesktopUpdater> make_configured_updater(platform::App& app);

Json update_status(platform::App& app);
Json updater_reset_error(platform::App& app);

}  // namespace pexora::shell::updater
