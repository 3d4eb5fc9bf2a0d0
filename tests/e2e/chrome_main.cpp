// The e2e executable whose external-link opener can be replaced through
// PEXORA_E2E_URL_OPENER, so a test can record what would be opened.
#include <cstdlib>

#include "app/bin_main.hpp"

int main(int argc, char** argv) {
  pexora::shell::RunOptions options;
  if (const char* opener = std::getenv("PEXORA_E2E_URL_OPENER")) options.url_opener.program = opener;
  return pexora::app::bin_main(argc, argv, std::move(options));
}
