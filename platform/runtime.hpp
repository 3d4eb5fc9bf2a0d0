#pragma once
// The asynchronous run time: a fixed set of workers for short tasks and a growing
// blocking pool for work that waits (the user, the disk, the network).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace pexora::platform {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs `task` on a worker. Workers must never wait for the user or for slow I/O.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs `task` on a thread of the blocking pool.
  virtual void spawn_blocking(std::function<void()> task) = 0;

  // Stopped once the process is ending: a task that waits on the network gives up. Any thread.
  std::stop_token stop_token() const { return stop_.get_token(); }
  // Stops the token above. Any thread.
  void request_stop() { stop_.request_stop(); }
  // Stops the token above and waits until every task has ended, at most `patience`;
  // false when some are still running. Tasks spawned later are dropped. Main thread, as
  // the process ends.
  virtual bool shut_down(std::chrono::milliseconds patience) {
    (void)patience;
    stop_.request_stop();
    return true;
  }

 protected:
  std::stop_source stop_;
};

class ThreadPoolRuntime final : public Runtime {
 public:
  explicit ThreadPoolRuntime(std::size_t workers = 0);
  ~ThreadPoolRuntime() override;
  ThreadPoolRuntime(const ThreadPoolRuntime&) = delete;
  ThreadPoolRuntime& operator=(const ThreadPoolRuntime&) = delete;

  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> task) override;
  bool shut_down(std::chrono::milliseconds patience) override;

 private:
  struct Pool;
  std::unique_ptr<Pool> workers_;
  std::unique_ptr<Pool> blocking_;
};

// Runs every task at once on the calling thread; for tests.
class InlineRuntime final : public Runtime {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> task) override { task(); }
};

}  // namespace pexora::platform
