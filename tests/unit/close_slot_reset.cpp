// Every test starts with an empty application handle slot: the slot is process-wide and
// would otherwise still point at an application that an earlier test destroyed.
#include <gtest/gtest.h>

#include "shell/app_handle.hpp"

namespace {

class EmptySlotPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { pexora::shell::reset_app_handle_slot_for_testing(); }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EmptySlotPerTest);
  return true;
}();

}  // namespace
