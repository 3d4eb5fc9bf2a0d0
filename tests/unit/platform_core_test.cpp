#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/async_mutex.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/runtime.hpp"
#include "platform/state_registry.hpp"

namespace pexora::platform {
namespace {

TEST(StateRegistry, KeepsTheFirstObjectOfEachType) {
  StateRegistry r;
  EXPECT_TRUE(r.add(std::make_shared<int>(1)));
  EXPECT_FALSE(r.add(std::make_shared<int>(2)));
  EXPECT_EQ(*r.get<int>(), 1);
  EXPECT_EQ(r.get<double>(), nullptr);
}

TEST(AsyncMutex, WaitersRunInOrderWithoutHoldingAThread) {
  ThreadPoolRuntime rt(1);
  auto m = std::make_shared<AsyncMutex>(rt);
  std::vector<int> order;
  std::promise<void> done;
  AsyncMutex::Guard first;
  m->lock([&](AsyncMutex::Guard g) {
    first = std::move(g);
    order.push_back(1);
  });
  m->lock([&](const AsyncMutex::Guard&) { order.push_back(2); });
  m->lock([&](const AsyncMutex::Guard&) {
    order.push_back(3);
    done.set_value();
  });
  EXPECT_EQ(order, std::vector<int>{1});
  first.release();
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(FakeTimers, FireInDueOrderWhenPumpedAndNeverOnceCancelled) {
  using namespace std::chrono_literals;
  ManualClock clock;
  fake::FakeApp app(nullptr, nullptr, &clock);
  std::vector<int> fired;
  (void)app.run_after(3s, [&] { fired.push_back(3); });
  (void)app.run_after(1s, [&] { fired.push_back(1); });
  TimerHandle cancelled = app.run_after(2s, [&] { fired.push_back(2); });
  cancelled.cancel();
  clock.advance(999ms);
  EXPECT_EQ(app.pump(), 0);
  clock.advance(5s);
  app.pump();
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  EXPECT_EQ(app.timers_started(), (std::vector<Clock::Duration>{3s, 1s, 2s}));
}

}  // namespace
}  // namespace pexora::platform
