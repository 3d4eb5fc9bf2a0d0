#pragma once
#include <cstdint>
#include <string>

#include "shell/close_handshake.hpp"

namespace pexora::shell {

// Opens the save prompt of one attempt; returns at once. Any thread: the prompt opens
// on the main thread.
void show_save_prompt(platform::App& app, std::uint64_t epoch, SavePromptReason reason);

struct SavePromptContext {
  std::uint64_t epoch = 0;
  std::string retry_label;
  std::string leave_label;
  bool update_set = false;
};

// Handles the pressed button's label, on the main thread (another thread hands it there).
void on_save_prompt_answer(platform::App& app, const SavePromptContext& prompt, const std::string& pressed);

}  // namespace pexora::shell
