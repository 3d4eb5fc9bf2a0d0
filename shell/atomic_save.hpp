#pragma once
// Writing files so that the target holds its old or its whole new content, and the save
// command.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace pexora::shell {

struct SaveRequest {
  std::string suggested_name;  // "suggestedName"
  std::string bytes_base64;    // "bytesBase64"
};

// ".{name}.{pid}-{counter}.pexora-tmp", the name part shortened (whole UTF-8
// characters) so that the result is at most `limit` bytes where that is possible.
std::string temporary_name(std::string_view name, long pid, std::uint64_t counter, std::size_t limit);

// Writes files so that the target holds its old or its whole new content. Its counter
// keeps the temporary names of the process apart, so the shell owns the one every
// write uses. Any thread.
class AtomicWriter {
 public:
  // Answers the target as text, or a failure text ("mkdir: …", "invalid path",
  // "create temp: …", "write temp: …", "sync temp: …", "rename: …").
  Result<std::string> write(const std::filesystem::path& target, std::string&& content);

 private:
  std::atomic<std::uint64_t> writes_{0};
};

// The task command, started on a worker after argument decoding: checks and decodes
// there, shows the save panel on the main thread and writes on the blocking pool with
// the shell's AtomicWriter; answers `reply`.
void save_atomically(platform::App& app, SaveRequest request, platform::Reply reply);

}  // namespace pexora::shell
