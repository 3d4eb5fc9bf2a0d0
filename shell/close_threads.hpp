#pragma once
// The handshake's own threads: one watchdog per attempt and one per prompt answer. They
// are detached, so a count of those still running lets tests wait for them to end.
#include <functional>

namespace pexora::shell {

// Starts `body` on a detached thread; false when no thread could be started.
bool start_close_thread(std::function<void()> body);
// How many threads started by start_close_thread are still running.
int close_threads_running();

}  // namespace pexora::shell
