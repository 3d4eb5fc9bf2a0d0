// The run time's pools: idle threads sleep without a timer, and the end of the run stops
// tasks' waits and drops what comes later.
#include "platform/runtime.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pexora::platform {
namespace {

using namespace std::chrono_literals;

// The system call a thread of this process is blocked in: its number and six arguments;
// empty while the thread runs.
std::vector<unsigned long> blocked_call(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string word;
  if (!(in >> word) || word == "running") return {};
  std::vector<unsigned long> call{std::stoul(word)};
  while (call.size() < 7 && in >> word) call.push_back(std::stoul(word, nullptr, 16));
  return call;
}

// Waits (with a hang guard) until the thread sleeps in futex, and answers that call.
std::vector<unsigned long> futex_wait_of(pid_t tid) {
  const auto guard = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    auto call = blocked_call(tid);
    if (call.size() == 7 && call[0] == SYS_futex) return call;
    if (std::chrono::steady_clock::now() > guard) return call;
    std::this_thread::sleep_for(5ms);
  }
}

// Runs `count` tasks that each wait until all have started, so each runs on its own
// thread; answers those threads' ids once every task has ended (its own waits included).
template <class Spawn>
std::set<pid_t> threads_of(int count, Spawn spawn) {
  std::mutex mu;
  std::condition_variable cv;
  std::set<pid_t> tids;
  int ended = 0;
  for (int i = 0; i < count; ++i) {
    spawn([&] {
      std::unique_lock lock(mu);
      tids.insert(static_cast<pid_t>(::syscall(SYS_gettid)));
      cv.notify_all();
      cv.wait_for(lock, 60s, [&] { return static_cast<int>(tids.size()) == count; });
      ++ended;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  cv.wait_for(lock, 60s, [&] { return ended == count; });
  return tids;
}

TEST(ThreadPool, IdleWorkersSleepUntilThereIsWorkAndExtraThreadsLeave) {
  constexpr int kWorkers = 3;
  ThreadPoolRuntime runtime(kWorkers);
  const auto workers = threads_of(kWorkers, [&](auto task) { runtime.spawn(task); });
  ASSERT_EQ(workers.size(), std::size_t{kWorkers});
  for (pid_t tid : workers) {
    auto call = futex_wait_of(tid);
    ASSERT_EQ(call.size(), 7u) << "worker " << tid << " never slept";
    EXPECT_EQ(call[4], 0u) << "worker " << tid << " sleeps with a time-out";
  }

  const auto extras = threads_of(4, [&](auto task) { runtime.spawn_blocking(task); });
  ASSERT_EQ(extras.size(), 4u);
  for (pid_t tid : extras) {
    const auto guard = std::chrono::steady_clock::now() + 60s;
    while (std::filesystem::exists("/proc/self/task/" + std::to_string(tid)) &&
           std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(tid))) << "thread " << tid << " stayed";
  }
}

TEST(ThreadPool, ShutDownStopsTheTokenWaitsForTasksAndDropsLaterOnes) {
  ThreadPoolRuntime runtime(2);
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  bool saw_stop = false;
  runtime.spawn_blocking([&, token = runtime.stop_token()] {
    started.set_value();
    released.wait();
    saw_stop = token.stop_requested();
  });
  started.get_future().wait();
  EXPECT_FALSE(runtime.shut_down(0ms)) << "a task still runs";
  EXPECT_TRUE(runtime.stop_token().stop_requested());

  bool late_ran = false;
  runtime.spawn([&] { late_ran = true; });
  runtime.spawn_blocking([&] { late_ran = true; });
  release.set_value();
  EXPECT_TRUE(runtime.shut_down(60s));
  EXPECT_TRUE(saw_stop);
  EXPECT_FALSE(late_ran);
}

}  // namespace
}  // namespace pexora::platform
