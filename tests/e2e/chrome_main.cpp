// The e2e executable whose external-link opener can be replaced through
// PEXORA_E2E_URL_OPENER, so a test can record what would be opened.
#include <cstdlib>

#include "app/bin_main.hpp"
#include "shell/window_chrome.hpp"

int main(int argc, char** argv) {
  if (const char* opener = std::getenv("PEXORA_E2E_URL_OPENER")) pexora::shell::set_external_url_opener(opener);
  return pexora::app::bin_main(argc, argv);
}
