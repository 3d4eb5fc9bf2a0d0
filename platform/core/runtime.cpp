#include "platform/runtime.hpp"

#include <algorithm>
#include <chrono>

#include "platform/guarded.hpp"

namespace pexora::platform {

// A pool that keeps `min_threads` alive and grows up to `max_threads` when every
// thread is busy. Idle threads sleep until there is work, with no timer: a kept thread
// waits for the next task, an extra one leaves as soon as the queue is empty.
struct ThreadPoolRuntime::Pool {
  Pool(std::size_t min_threads, std::size_t max_threads) : min_(min_threads), max_(max_threads) {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < min_; ++i) start_thread_locked();
  }

  ~Pool() {
    stop();
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [this] { return live_ == 0; });
  }

  // Queued tasks still run; new ones are dropped.
  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

  bool wait_ended(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mu_);
    return done_cv_.wait_until(lock, until, [this] { return live_ == 0; });
  }

  // Throws only when the task will not run: no thread could be started and none is left
  // to take it.
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      queue_.push_back(std::move(task));
      if (idle_ == 0 && live_ < max_) {
        try {
          start_thread_locked();
        } catch (...) {
          if (live_ == 0) {
            queue_.pop_back();
            throw;
          }
        }
      }
    }
    cv_.notify_one();
  }

 private:
  void start_thread_locked() {
    ++live_;
    try {
      std::thread([this] { loop(); }).detach();
    } catch (...) {
      --live_;
      throw;
    }
  }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty() && !stopping_ && live_ > min_) break;
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_ && queue_.empty()) break;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A task that throws ends alone; the thread and the process go on.
      (void)run_guarded("a task", task);
      lock.lock();
    }
    --live_;
    if (live_ == 0) done_cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::condition_variable done_cv_;
  std::size_t min_;
  std::size_t max_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

ThreadPoolRuntime::ThreadPoolRuntime(std::size_t workers) {
  if (workers == 0) workers = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  workers_ = std::make_unique<Pool>(workers, workers);
  blocking_ = std::make_unique<Pool>(0, 512);
}

ThreadPoolRuntime::~ThreadPoolRuntime() = default;

void ThreadPoolRuntime::spawn(std::function<void()> task) { workers_->push(std::move(task)); }

void ThreadPoolRuntime::spawn_blocking(std::function<void()> task) { blocking_->push(std::move(task)); }

bool ThreadPoolRuntime::shut_down(std::chrono::milliseconds patience) {
  stop_.request_stop();
  workers_->stop();
  blocking_->stop();
  const auto until = std::chrono::steady_clock::now() + patience;
  const bool workers_ended = workers_->wait_ended(until);
  return blocking_->wait_ended(until) && workers_ended;
}

}  // namespace pexora::platform
