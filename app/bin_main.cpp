#include "app/bin_main.hpp"

#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

#if defined(PEXORA_TEST_SLOW_TEARDOWN)
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#endif

namespace pexora::app {

namespace {

#if defined(PEXORA_TEST_SLOW_TEARDOWN)
// Test builds only: PEXORA_TEST_SLOW_TEARDOWN_MS holds the application back that long as it
// shuts down, while it is still on the bus, as a slow teardown would.
void slow_teardown_for_tests() {
  const char* ms = std::getenv("PEXORA_TEST_SLOW_TEARDOWN_MS");
  if (!ms || !*ms) return;
  g_type_class_ref(G_TYPE_APPLICATION);  // kept: the signal must exist for the process's life
  g_signal_add_emission_hook(
      g_signal_lookup("shutdown", G_TYPE_APPLICATION), 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer delay) -> gboolean {
        std::this_thread::sleep_for(std::chrono::milliseconds(GPOINTER_TO_UINT(delay)));
        return FALSE;
      },
      GUINT_TO_POINTER(std::strtoul(ms, nullptr, 10)), nullptr);
}
#endif

}  // namespace

int bin_main(int argc, char** argv) {
#if defined(PEXORA_TEST_SLOW_TEARDOWN)
  slow_teardown_for_tests();
#endif
  std::vector<std::string> args(argv, argv + argc);
  auto backend = platform::gtk::make_backend();
  return shell::run(args, *backend);
}

}  // namespace pexora::app
