#pragma once
// The environment the web engine is handed, made usable before anything reads it: a
// session bus that is gone, or a Wayland display named by a path, would otherwise end the
// process in an assertion when the web content's sandbox starts.

namespace pexora::platform::gtk {

// Fixes what it can and says on stderr what it changed; false, after saying why, when the
// shell cannot start with this environment. Main thread, before the toolkit starts.
bool prepare_start_environment();

}  // namespace pexora::platform::gtk
