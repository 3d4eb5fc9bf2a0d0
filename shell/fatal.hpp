#pragma once
#include <string>

namespace pexora::shell {

// Ends start-up: the message on standard error, exit status 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace pexora::shell
