#pragma once
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace pexora::shell {

std::string normalize_settings_section(const std::optional<std::string>& section);
std::string settings_window_title(const std::optional<std::string>& language);

// Finds the settings window and brings it forward with the section, or creates it.
// Main thread, where windows live: find-or-create is one step, so two quick calls make
// one window. Error: "open_settings_window: …" when creating it fails.
Status open_settings_window(platform::App& app, const std::optional<std::string>& section, std::optional<bool> dark,
                            const std::optional<std::string>& language);

}  // namespace pexora::shell
