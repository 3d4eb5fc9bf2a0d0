#pragma once
#include "platform/result.hpp"

namespace pexora::shell::updater {

struct UpdaterBackend;  // shell/updater/backend.hpp

// Loads the module from the executable's folder (or ../lib/pexora beside it). Thread-safe;
// a module that loaded stays loaded, a failure is tried again on the next use.
Result<const UpdaterBackend*> load_updater_module();

}  // namespace pexora::shell::updater
