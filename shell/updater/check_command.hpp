#pragma once
#include <optional>

#include "platform/app.hpp"

namespace pexora::shell::updater {

// The task command updater_check; answers `reply`.
void updater_check(platform::App& app, std::optional<bool> silent, platform::Reply reply);

}  // namespace pexora::shell::updater
