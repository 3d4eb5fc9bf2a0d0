// The e2e executable whose external-link opener can be replaced through
// PEXORA_E2E_URL_OPENER, so a test can record what would be opened.
#include <cstdlib>

#include "platform/gtk/gtk_backend.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
  pexora::shell::RunOptions options;
  if (const char* opener = std::getenv("PEXORA_E2E_URL_OPENER")) options.url_opener.program = opener;
  auto backend = pexora::platform::gtk::make_backend();
  return pexora::shell::run(std::vector<std::string>(argv, argv + argc), *backend, std::move(options));
}
