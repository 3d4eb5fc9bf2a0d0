#pragma once
#include <optional>
#include <string>

namespace pexora::shell {

enum class TitlebarDoubleClickAction { Minimize, None, ToggleMaximize };

// The desktop's double-click setting, trimmed, ASCII case ignored.
TitlebarDoubleClickAction titlebar_double_click_action(const std::optional<std::string>& setting);

}  // namespace pexora::shell
