// The URL parser: whatever it accepts serialises to an address that parses back to the
// same serialisation.
#include "shell/url/url.hpp"

#include <cstdint>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace url = pexora::shell::url;
  auto first = url::parse(pexora::fuzz::as_text(data, size));
  if (!first.ok()) return 0;
  const std::string href = first.value().href();
  auto again = url::parse(href);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value().href() == href);
  return 0;
}
