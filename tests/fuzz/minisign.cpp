// The minisign key and signature readers, and the envelope check against the build's key
// for whatever signature they accept.
#include "shell/updater/minisign.hpp"

#include <cstdint>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell::updater;
  const auto input = pexora::fuzz::as_text(data, size);
  (void)parse_minisign_key(input);
  auto sig = parse_minisign_signature(input);
  if (!sig.ok()) return 0;
  (void)signed_version(sig.value().trusted_comment);
  auto key = parse_minisign_key(PEXORA_UPDATE_PUBKEY);
  FUZZ_CHECK(key.ok());
  (void)verify_signature_envelope(key.value(), sig.value(), "0.9.0", true);
  return 0;
}
