/*
 * Holds the process-wide App pointer in one atomic slot; the compare-exchange lets a fill succeed
 * only while the slot is null.
 */
#include "shell/app_handle.hpp"

#include <atomic>

namespace pexora::shell {

namespace {
std::atomic<platform::App*> slot{nullptr};
}

bool fill_app_handle_slot(platform::App* app) {
  platform::App* empty = nullptr;
  return slot.compare_exchange_strong(empty, app);
}

platform::App* app_handle() { return slot.load(); }

void reset_app_handle_slot_for_testing() { slot.store(nullptr); }

}  // namespace pexora::shell
