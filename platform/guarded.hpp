#pragma once
// The boundary of a task or a call: an exception escaping the work (an allocation that
// cannot be met, most likely) is logged and answered instead of ending the process.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.hpp"

namespace pexora::platform {

// Runs `work`. When an exception escapes it, writes one line on standard error
// ("pexora: <what> failed: <reason>") and answers the reason ("out of memory" for an
// allocation that failed); nullopt when the work ended normally. Any thread.
std::optional<std::string> run_guarded(std::string_view what, const std::function<void()>& work) noexcept;

// The same for the work of one call: an escaping exception rejects the call answered by
// `reply` with "<what>: <reason>" (a call answered already keeps its answer). Any thread.
void run_answering(const Reply& reply, std::string_view what, const std::function<void()>& work) noexcept;

}  // namespace pexora::platform
