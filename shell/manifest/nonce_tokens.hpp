#pragma once
// Placeholders a page writes in a nonce attribute; serving swaps each for a fresh number.
// Shared by the table generator and the page server so both agree on the text.

namespace pexora::manifest {

inline constexpr const char* kStyleNonceToken = "__PEXORA_STYLE_NONCE__";
inline constexpr const char* kScriptNonceToken = "__PEXORA_SCRIPT_NONCE__";

}  // namespace pexora::manifest
