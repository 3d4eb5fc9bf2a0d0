#pragma once
// A lock with one holder whose waiters are queued continuations, not blocked threads:
// a call that waits for it holds no worker of the run time.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/runtime.hpp"

namespace pexora::platform {

class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
 public:
  // Releases the lock when the last copy goes away.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<AsyncMutex> m) : held_(std::make_shared<Held>(std::move(m))) {}
    void release() { held_.reset(); }

   private:
    struct Held {
      explicit Held(std::shared_ptr<AsyncMutex> m) : m(std::move(m)) {}
      ~Held() {
        if (m) m->unlock();
      }
      std::shared_ptr<AsyncMutex> m;
    };
    std::shared_ptr<Held> held_;
  };

  explicit AsyncMutex(Runtime& runtime) : runtime_(runtime) {}

  // Runs `then` with the guard once the lock is free: at once on the caller's thread
  // when it is free now, otherwise later on a worker of the run time.
  void lock(std::function<void(Guard)> then) {
    {
      std::lock_guard lock(mu_);
      if (held_) {
        waiters_.push_back(std::move(then));
        return;
      }
      held_ = true;
    }
    then(Guard(shared_from_this()));
  }

 private:
  void unlock() {
    std::function<void(Guard)> next;
    {
      std::lock_guard lock(mu_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    auto self = shared_from_this();
    runtime_.spawn([self, next = std::move(next)] { next(Guard(self)); });
  }

  Runtime& runtime_;
  std::mutex mu_;
  bool held_ = false;
  std::deque<std::function<void(Guard)>> waiters_;
};

}  // namespace pexora::platform
