#pragma once
// The composition root: the only place that puts the shell together with a toolkit.
#include "shell/startup.hpp"

namespace pexora::app {

// Runs the shell on the GTK backend; answers the exit status.
int bin_main(int argc, char** argv);

}  // namespace pexora::app
