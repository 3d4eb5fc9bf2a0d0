#pragma once
// The main window's geometry across runs ("window-state.json") and its window events.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "shell/atomic_save.hpp"

namespace pexora::shell {

struct SavedWindowState {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool operator==(const SavedWindowState&) const = default;
};

class WindowStateTracker {
 public:
  WindowStateTracker(std::optional<std::filesystem::path> path, AtomicWriter& writer)
      : path(std::move(path)), writer(writer) {}
  const std::optional<std::filesystem::path> path;
  AtomicWriter& writer;
  std::mutex mu;                             // guards geometry
  std::optional<SavedWindowState> geometry;  // never cleared once known
  // The position of the last file read, kept for a display that tells no positions.
  std::optional<platform::PhysicalPosition> read_position;  // guarded by mu
  std::atomic<bool> dirty{false};
};

Result<SavedWindowState> read_saved_window_state(std::string_view text);
// The pretty written form, byte for byte.
std::string write_saved_window_state(const SavedWindowState& state);

void save_window_state(WindowStateTracker& tracker);
void restore_window_state(platform::App& app, platform::Window& window, WindowStateTracker& tracker);
// Moves and resizes of the main window.
void track_main_window(platform::App& app, WindowStateTracker& tracker);
// The handler attached to the main window.
void on_main_window_event(platform::App& app, platform::WindowEvent& event);

}  // namespace pexora::shell
