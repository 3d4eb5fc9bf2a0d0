/*
 * Starts a program as a child process through posix_spawn and returns its pid without waiting for
 * it. The path is used as given, with no PATH search; argv[0] is that path, and the child gets
 * this process's environment. A failed spawn returns the error number posix_spawn reported.
 */
#include "platform/spawn.hpp"

#include <spawn.h>

#include <csignal>
#include <cstring>

extern char** environ;

namespace pexora::platform {

Result<pid_t> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                            SpawnOptions options) {
  std::vector<std::string> storage{program.string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into storage, which must outlive the posix_spawn call.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The child starts with no blocked signals and default actions, whatever ours are.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, storage.front().c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return make_error(std::strerror(rc), rc);
  return pid;
}

}  // namespace pexora::platform
