#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
