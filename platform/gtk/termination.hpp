#pragma once
// Termination requests on Linux: SIGTERM, SIGINT and SIGHUP, and the session's end.
namespace pexora::platform::gtk {

class GtkApp;

// Watches the signals on the main loop; each asks the termination handler.
void install_termination_sources(GtkApp& app);

}  // namespace pexora::platform::gtk
