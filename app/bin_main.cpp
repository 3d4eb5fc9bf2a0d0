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
// Test builds only: with PEXORA_TEST_TEARDOWN_GATE naming a file, the application is held back
// as it shuts down, while it is still on the bus (as a slow teardown would), until that file
// exists: the test decides when, whatever the machine's speed. Ten minutes at the most.
void slow_teardown_for_tests() {
  const char* gate = std::getenv("PEXORA_TEST_TEARDOWN_GATE");
  if (!gate || !*gate) return;
  g_type_class_ref(G_TYPE_APPLICATION);  // kept: the signal must exist for the process's life
  g_signal_add_emission_hook(
      g_signal_lookup("shutdown", G_TYPE_APPLICATION), 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer path) -> gboolean {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!g_file_test(static_cast<const char*>(path), G_FILE_TEST_EXISTS) &&
               std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return FALSE;
      },
      g_strdup(gate), g_free);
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
