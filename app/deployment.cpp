/*
 * Builds the single Deployment record the shell reads: application id, update endpoint, update
 * public key and version override, all taken from compile-time macros. Test builds may replace the
 * endpoint and key from environment variables, and may name a CA bundle through test_trust_anchor.
 */
#include "shell/manifest/deployment.hpp"

#include <cstdlib>
#include <string>

#ifndef PEXORA_VERSION_OVERRIDE
#define PEXORA_VERSION_OVERRIDE ""
#endif

namespace pexora::manifest {

#if defined(PEXORA_TEST_UPDATE_SOURCE)
namespace {
// Test builds only: the loopback address and the throw-away key exist only at test time.
std::string_view from_environment(std::string& slot, const char* name, std::string_view compiled) {
  const char* value = std::getenv(name);
  // An unset or empty variable keeps the compiled value.
  if (!value || !*value) return compiled;
  // The text is copied into a static slot, so the returned view stays valid for the rest of the
  // program.
  slot = value;
  return slot;
}
}  // namespace
#endif

const Deployment& deployment() {
#if defined(PEXORA_TEST_UPDATE_SOURCE)
  static std::string endpoint, pubkey;
  // A function-local static is built once, on the first call, so the environment is read only then
  // and later changes are not seen.
  static const Deployment value{
      PEXORA_APP_ID, from_environment(endpoint, "PEXORA_TEST_UPDATE_ENDPOINT", PEXORA_UPDATE_ENDPOINT),
      from_environment(pubkey, "PEXORA_TEST_UPDATE_PUBKEY", PEXORA_UPDATE_PUBKEY), PEXORA_VERSION_OVERRIDE};
#else
  static const Deployment value{PEXORA_APP_ID, PEXORA_UPDATE_ENDPOINT, PEXORA_UPDATE_PUBKEY, PEXORA_VERSION_OVERRIDE};
#endif
  return value;
}

std::optional<std::string> test_trust_anchor() {
#if defined(PEXORA_TEST_TRUST_ANCHOR)
  // Only a set, non-empty variable counts; every other case answers nullopt.
  if (const char* path = std::getenv("PEXORA_TEST_CA_BUNDLE"); path && *path) return std::string(path);
#endif
  return std::nullopt;
}

}  // namespace pexora::manifest
