#pragma once
// Writing files so that the target holds its old or its whole new content, the
// file-name cleaner, and the save command.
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

std::string sanitize_file_name(std::string_view name);

// ".{name}.{pid}-{counter}.pexora-tmp", the name part shortened (whole UTF-8
// characters) so that the result is at most `limit` bytes where that is possible.
std::string temporary_name(std::string_view name, long pid, std::uint64_t counter, std::size_t limit);

// Answers the target as text, or a failure text ("mkdir: …", "invalid path",
// "create temp: …", "write temp: …", "sync temp: …", "rename: …").
Result<std::string> write_atomically(const std::filesystem::path& target, std::string&& content);

// The task command, started on a worker after argument decoding: checks and decodes
// there, shows the save panel on the main thread and writes on the blocking pool;
// answers `reply`.
void save_atomically(platform::App& app, SaveRequest request, platform::Reply reply);

}  // namespace pexora::shell
