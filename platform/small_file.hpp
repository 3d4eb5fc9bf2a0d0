#pragma once
// Reading a file whole, for the files the program reads for itself (its saved state, its
// markers, documents handed to it): only a regular file, never waiting in the open (a FIFO,
// a device), and never more than a limit.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace pexora::platform {

// The file's bytes, or an error whose code is the errno of the step that failed: ENOENT
// for a missing file, EINVAL for one that is not a regular file, EFBIG past `limit`.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

// This process's command line, the program's name first.
std::vector<std::string> own_command_line();

}  // namespace pexora::platform
