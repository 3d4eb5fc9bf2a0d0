#include "shell/manifest/deployment.hpp"

namespace pexora::manifest {

const Deployment& deployment() {
  static const Deployment value{PEXORA_APP_ID, PEXORA_UPDATE_ENDPOINT, PEXORA_UPDATE_PUBKEY};
  return value;
}

}  // namespace pexora::manifest
