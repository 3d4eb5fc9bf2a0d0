#pragma once

namespace pexora::shell::updater {

struct UpdaterBackend;  // shell/updater/backend.hpp

// The same work linked into this program (the module's own table, for tests and tools).
const UpdaterBackend* linked_updater_backend();

}  // namespace pexora::shell::updater
