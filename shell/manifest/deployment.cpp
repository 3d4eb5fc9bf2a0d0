/*
 * Exposes deployment values fixed by compile-time macros and, in trust-anchor test builds, an
 * extra CA bundle path read from the environment.
 */
#include "shell/manifest/deployment.hpp"

#include <cstdlib>

#ifndef PEXORA_VERSION_OVERRIDE
// The override is empty when the build sets none.
#define PEXORA_VERSION_OVERRIDE ""
#endif

namespace pexora::manifest {

const Deployment& deployment() {
  static const Deployment value{PEXORA_APP_ID, PEXORA_UPDATE_ENDPOINT, PEXORA_UPDATE_PUBKEY, PEXORA_VERSION_OVERRIDE};
  return value;
}

std::optional<std::string> test_trust_anchor() {
#if defined(PEXORA_TEST_TRUST_ANCHOR)
  if (const char* path = std::getenv("PEXORA_TEST_CA_BUNDLE"); path && *path) return std::string(path);
#endif
  return std::nullopt;
}

}  // namespace pexora::manifest
