// Strict Base64: a text it accepts is the one encoding of what it decodes to, and the
// size read without decoding agrees.
#include "shell/base64.hpp"

#include <cstdint>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell;
  const auto input = pexora::fuzz::as_text(data, size);

  auto decoded = base64_decode_strict(input);
  if (decoded) {
    FUZZ_CHECK(base64_decoded_size(input) == decoded->size());
    FUZZ_CHECK(base64_encode(*decoded) == input);
  }

  const std::string encoded = base64_encode(input);
  auto back = base64_decode_strict(encoded);
  FUZZ_CHECK(back && *back == input);
  return 0;
}
