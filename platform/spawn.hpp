#pragma once
// Starting a program that lives on by itself: no shell (each argument reaches the
// program as it is), no blocked signals and default actions for the usual ones, and on
// request a session of its own so it outlives this process. The caller reaps the child.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace pexora::platform {

struct SpawnOptions {
  bool new_session = false;
};

// Answers the child's pid; the error is the system's text (strerror).
Result<pid_t> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                            SpawnOptions options = {});

}  // namespace pexora::platform
