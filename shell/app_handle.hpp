#pragma once
// The once-set, process-wide application handle through which the delegate's and the
// launcher menu's callbacks reach the application.
#include "platform/app.hpp"

namespace pexora::shell {

// Fills the slot; answers false when it was filled already (the slot keeps its value).
bool fill_app_handle_slot(platform::App* app);
// The handle, or null when the application is not ready yet.
platform::App* app_handle();
// Tests only: empties the slot so that each test can install its own application.
void reset_app_handle_slot_for_testing();

}  // namespace pexora::shell
