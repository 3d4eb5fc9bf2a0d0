#pragma once
// Time as the shell's timed logic sees it, so tests can drive watchdogs and progress
// intervals without sleeping.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

// A clock that moves only when told to. It records the sleeps begun on it, so a test
// knows a sleeper is waiting before it moves time on.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = {}) : now_(start) {}
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_for(Duration d) override {
    std::unique_lock lock(mu_);
    const TimePoint until = now_ + d;
    sleeps_.push_back(d);
    begun_.notify_all();
    wake_.wait(lock, [&] { return now_ >= until; });
  }
  void advance(Duration d) {
    {
      std::lock_guard lock(mu_);
      now_ += d;
    }
    wake_.notify_all();
  }
  // Waits until `n` sleeps have begun in all; false after `timeout`.
  bool wait_for_sleeps(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return begun_.wait_for(lock, timeout, [&] { return sleeps_.size() >= n; });
  }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable wake_, begun_;
  TimePoint now_;
  std::vector<Duration> sleeps_;
};

}  // namespace pexora::platform
