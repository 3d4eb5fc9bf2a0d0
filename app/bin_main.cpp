// The executable's entry, kept out of the shell library so that the library never
// depends on the toolkit.
#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

namespace pexora::shell {

int bin_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto backend = platform::gtk::make_backend();
  return run(args, *backend);
}

}  // namespace pexora::shell
