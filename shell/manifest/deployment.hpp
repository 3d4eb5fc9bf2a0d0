#pragma once
// The deployment's own values, compiled into each executable (see pexora_add_app).
#include <optional>
#include <string>
#include <string_view>

namespace pexora::manifest {

struct Deployment {
  std::string_view identifier;       // a valid GApplication id
  std::string_view update_endpoint;  // https address of the update manifest
  std::string_view update_pubkey;    // Base64 text of a minisign public key file
  // Test builds only: the version the updater reports in place of the configured one.
  std::string_view version_override = {};
};

// Test builds only (PEXORA_TEST_UPDATE_SOURCE): PEXORA_TEST_UPDATE_ENDPOINT and
// PEXORA_TEST_UPDATE_PUBKEY in the environment replace the compiled endpoint and key.
const Deployment& deployment();

// Test builds only (PEXORA_TEST_TRUST_ANCHOR): an extra CA bundle for the updater's
// connections, from the environment variable PEXORA_TEST_CA_BUNDLE. Release builds
// always answer nullopt and trust only the system's store.
std::optional<std::string> test_trust_anchor();

}  // namespace pexora::manifest
