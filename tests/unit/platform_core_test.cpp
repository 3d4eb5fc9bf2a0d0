#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/async_mutex.hpp"
#include "platform/delegate.hpp"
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

TEST(DelegateHost, ClassesAreUniqueByNameAndInheritMethods) {
  DelegateHost host;
  auto sub = host.create_class("Sub", host.base_class(), {.should_terminate = [] { return TerminateReply::Later; }});
  ASSERT_TRUE(sub.ok());
  EXPECT_FALSE(host.create_class("Sub", host.base_class(), {}).ok());
  EXPECT_EQ(host.delegate()->should_terminate(), TerminateReply::Now);
  EXPECT_EQ(host.delegate()->set_class(sub.value()), host.base_class());
  EXPECT_EQ(host.delegate()->should_terminate(), TerminateReply::Later);
  EXPECT_FALSE(host.delegate()->dock_menu().has_value());
}

}  // namespace
}  // namespace pexora::platform
