#pragma once
// The save prompt of the close handshake: its texts and its dialog. What the answer
// does is the handshake's (close_handshake.hpp).
#include <cstdint>
#include <functional>

#include "platform/app.hpp"

namespace pexora::shell {

enum class SavePromptReason : std::uint8_t { PageSilent = 0, FlushTimedOut = 1, FlushFailed = 2, CloseFailed = 3 };

enum class SavePromptAnswer { Retry, Leave, Cancel };

// Main thread. Shows the dialog, with the update install's texts when `for_update`, and
// hands the pressed button to `answered` on the main thread. Nothing waits for it.
void show_save_prompt(platform::App& app, SavePromptReason reason, bool for_update,
                      std::function<void(SavePromptAnswer)> answered);

}  // namespace pexora::shell
