#pragma once
// Time as the shell's timed logic sees it, so tests can drive watchdogs and progress
// intervals without sleeping.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pexora::platform {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleep_for(Duration d) = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }
};

// A clock that moves only when told to; sleepers wake when enough time was added.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_for(Duration d) override {
    std::unique_lock lock(mu_);
    const TimePoint until = now_ + d;
    ++sleepers_;
    changed_.notify_all();
    cv_.wait(lock, [&] { return now_ >= until; });
    --sleepers_;
    changed_.notify_all();
  }
  void advance(Duration d) {
    {
      std::lock_guard lock(mu_);
      now_ += d;
    }
    cv_.notify_all();
  }
  // Blocks until at least `n` threads sleep on this clock.
  void wait_for_sleepers(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return sleepers_ >= n; });
  }
  int sleepers() const {
    std::lock_guard lock(mu_);
    return sleepers_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable changed_;
  TimePoint now_{};
  int sleepers_ = 0;
};

}  // namespace pexora::platform
