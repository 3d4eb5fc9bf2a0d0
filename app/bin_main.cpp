#include "app/bin_main.hpp"

#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

namespace pexora::app {

int bin_main(int argc, char** argv, shell::RunOptions options) {
  std::vector<std::string> args(argv, argv + argc);
  auto backend = platform::gtk::make_backend();
  return shell::run(args, *backend, std::move(options));
}

}  // namespace pexora::app
