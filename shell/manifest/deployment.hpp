#pragma once
// The deployment's own values, compiled into each executable (see pexora_add_app).
#include <string_view>

namespace pexora::manifest {

struct Deployment {
  std::string_view identifier;       // a valid GApplication id
  std::string_view update_endpoint;  // https address of the update manifest
  std::string_view update_pubkey;    // Base64 text of a minisign public key file
};

const Deployment& deployment();

}  // namespace pexora::manifest
