#pragma once
// Puts a close handshake into any state a test needs as its starting point.
#include "shell/close_handshake.hpp"

namespace pexora::shell {

struct CloseHandshakeTestAccess {
  static CloseFields& fields(CloseHandshake& handshake) { return handshake.fields_; }
};

}  // namespace pexora::shell
