#pragma once
// Verification of minisign signatures (Ed25519; prehashed "ED" or raw "Ed").
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace pexora::shell::updater {

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// `text` is the Base64 of the key file / signature file; every Base64 text here is read
// strictly, so a signature has one spelling.
Result<MinisignKey> parse_minisign_key(std::string_view base64_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// The "version:" field of a trusted comment, if any.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Everything but the content: key ids, the global signature over the trusted comment,
// and (when required) the signed version against `expected_version`.
Status verify_signature_envelope(const MinisignKey& key, const MinisignSignature& sig,
                                 std::string_view expected_version, bool require_signed_version);

// The whole check of `content`.
Status verify_minisign(std::span<const std::uint8_t> content, std::string_view pubkey_base64,
                       std::string_view signature_base64, std::string_view expected_version,
                       bool require_signed_version);

// The same check for a prehashed ("ED") signature, given the BLAKE2b-512 hash of the
// content computed while it arrived. Fails for a raw ("Ed") signature.
Status verify_minisign_prehashed(const std::array<std::uint8_t, 64>& hash, std::string_view pubkey_base64,
                                 std::string_view signature_base64, std::string_view expected_version,
                                 bool require_signed_version);

}  // namespace pexora::shell::updater
