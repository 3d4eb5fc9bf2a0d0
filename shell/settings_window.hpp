#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/async_mutex.hpp"

namespace pexora::shell {

// Serialises find-or-create of the settings window; waiting holds no worker.
struct SettingsWindowLock {
  std::shared_ptr<platform::AsyncMutex> mutex;
};

std::string normalize_settings_section(const std::optional<std::string>& section);
std::string settings_window_title(const std::optional<std::string>& language);

// The task command, started on a worker after argument decoding; answers `reply`.
void open_settings_window(platform::App& app, std::optional<std::string> section, std::optional<bool> dark,
                          std::optional<std::string> language, platform::Reply reply);

}  // namespace pexora::shell
