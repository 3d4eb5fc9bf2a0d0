#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/async_mutex.hpp"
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
    first = g;
    order.push_back(1);
  });
  m->lock([&](AsyncMutex::Guard) { order.push_back(2); });
  m->lock([&](AsyncMutex::Guard) {
    order.push_back(3);
    done.set_value();
  });
  EXPECT_EQ(order, std::vector<int>{1});
  first.release();
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace pexora::platform
