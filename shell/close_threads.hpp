#pragma once
// The handshake's own threads: one watchdog per attempt and one per prompt answer. They
// are detached; each keeps its handshake alive and is counted against it, so tests can
// wait for the threads of their own application to end.
#include <functional>
#include <memory>

#include "shell/close_handshake.hpp"

namespace pexora::shell {

using CloseThreadBody = std::function<void(const std::shared_ptr<CloseHandshake>& hs)>;

// Starts `body` on a detached thread that holds `hs` until it ends; false when no thread
// could be started.
bool start_close_thread(std::shared_ptr<CloseHandshake> hs, CloseThreadBody body);
// How many threads started for `hs` are still running.
int close_threads_running(const CloseHandshake& hs);

}  // namespace pexora::shell
