#pragma once
#include "platform/app.hpp"

namespace pexora::shell::updater {

// The task command updater_download; answers `reply`.
void updater_download(platform::App& app, platform::Reply reply);

}  // namespace pexora::shell::updater
