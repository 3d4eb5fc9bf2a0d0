#pragma once
#include <memory>

#include "platform/app.hpp"

namespace pexora::shell {

// The built-in menu bar: the application menu and 文件, 编辑, 视图, 窗口, 帮助.
Result<std::shared_ptr<platform::Menu>> build_app_menu(platform::App& app);

}  // namespace pexora::shell
