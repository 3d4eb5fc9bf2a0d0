#pragma once
// Documents to open: from the command line and from the desktop while running, queued
// until the page first takes them.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace pexora::shell {

// The bytes wait as they are and are encoded only into the JSON text that carries them,
// so a document's Base64 text exists once.
struct PendingOpenFile {
  std::string file_name;  // "fileName"
  std::string bytes;      // the content; "bytesBase64" in the JSON form
};

class PendingOpenFiles {
 public:
  static constexpr std::size_t kCapacity = 16;
  std::mutex mu;                       // guards files
  std::vector<PendingOpenFile> files;  // arrival order, at most 16
  std::atomic<bool> ready{false};
};

// A path as the system gives it (raw bytes); nothing for a refused document.
std::optional<PendingOpenFile> read_open_file(const std::string& path);
void queue_open_file(PendingOpenFiles& queue, PendingOpenFile file);
// Compact JSON: {"fileName":…,"bytesBase64":…}.
std::string serialize_pending_open_file(const PendingOpenFile& file);
// The command: sets ready, drains the queue, answers the JSON array text.
std::string take_pending_open_files(platform::App& app);
// Command-line documents: args[0] is skipped, "-…" skipped, at most 16 accepted.
std::vector<PendingOpenFile> read_command_line_documents(const std::vector<std::string>& args);
// Documents opened while running (file URLs), as the run-event handler receives them.
void handle_opened_urls(platform::App& app, const std::vector<std::string>& urls);

}  // namespace pexora::shell
