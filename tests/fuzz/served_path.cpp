// From a page address to the embedded file's key: always a UTF-8 name, never empty.
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "shell/manifest/page_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = pexora::manifest::page_path_from_address(pexora::fuzz::as_text(data, size));
  FUZZ_CHECK(!path.empty());
  FUZZ_CHECK(pexora::platform::is_valid_utf8(path));
  return 0;
}
