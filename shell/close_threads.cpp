#include "shell/close_threads.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace pexora::shell {

namespace {
std::atomic<int> running{0};
}

bool start_close_thread(std::function<void()> body) {
  running.fetch_add(1);
  try {
    std::thread([body = std::move(body)] {
      body();
      running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    running.fetch_sub(1);
    return false;
  }
  return true;
}

int close_threads_running() { return running.load(); }

}  // namespace pexora::shell
