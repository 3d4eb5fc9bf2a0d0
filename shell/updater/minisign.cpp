/*
 * Verifies minisign signatures with libsodium. The key and signature files arrive as the Base64 of
 * their text, which is decoded strictly, checked as UTF-8 and split into lines; the fixed-size
 * binary lines are copied into MinisignKey and MinisignSignature. verify_minisign checks a
 * signature over the content, or over its BLAKE2b hash for the prehashed form, and
 * verify_minisign_prehashed takes that hash ready-made. Both then pass to
 * verify_signature_envelope, which checks the global signature over the signature and trusted
 * comment and, when asked, the signed version. Key ids are compared before any content check, so a
 * signature made by another key fails early.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/utf8.hpp"
#include "shell/base64.hpp"
#include "shell/semver.hpp"

namespace pexora::shell::updater {
namespace {

// The function-local static runs sodium_init once, and later calls reuse its result. The test is
// ">= 0" because sodium_init answers 1, not 0, when the library is already initialised.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// The file's lines without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// `what` only names the file in the error text, for example "signature is not valid UTF-8".
Result<std::string> decode_text_file(std::string_view base64_file, const char* what) {
  auto text = base64_decode_strict(base64_file);
  if (!text) return make_error(std::string(what) + " is not valid Base64");
  if (!platform::is_valid_utf8(*text)) return make_error(std::string(what) + " is not valid UTF-8");
  return std::move(*text);
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_file) {
  auto file = decode_text_file(base64_file, "public key");
  if (!file) return make_error(file.error());
  auto lines = lines_of(*file);
  if (lines.size() < 2) return make_error("public key: missing key line");
  auto raw = base64_decode_strict(lines[1]);
  // 42 bytes are the two algorithm bytes "Ed", an 8-byte key id and a 32-byte Ed25519 public key,
  // copied from offsets 2 and 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return make_error("public key: invalid key line");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
  auto file = decode_text_file(base64_file, "signature");
  if (!file) return make_error(file.error());
  auto lines = lines_of(*file);
  if (lines.size() < 4) return make_error("signature: incomplete signature file");
  MinisignSignature sig;
  auto raw = base64_decode_strict(lines[1]);
  // 74 bytes are the two algorithm bytes, an 8-byte key id and a 64-byte signature. "ED" marks a
  // prehashed signature and "Ed" a raw one.
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'D' && (*raw)[1] != 'd'))
    return make_error("signature: invalid signature line");
  sig.prehashed = (*raw)[1] == 'D';
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  constexpr std::string_view kPrefix = "trusted comment: ";
  if (!lines[2].starts_with(kPrefix)) return make_error("signature: missing trusted comment");
  sig.trusted_comment = std::string(lines[2].substr(kPrefix.size()));
  auto global = base64_decode_strict(lines[3]);
  if (!global || global->size() != 64) return make_error("signature: invalid global signature");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

// Walks the tab-separated fields and returns the first one that starts with "version:". For
// "timestamp:1\tversion:1.2.0" the result is "1.2.0"; the 8 in substr is the length of "version:".
std::optional<std::string> signed_version(std::string_view comment) {
  for (;;) {
    auto tab = comment.find('\t');
    auto field = comment.substr(0, tab);
    if (field.starts_with("version:")) return std::string(field.substr(8));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

Status verify_signature_envelope(const MinisignKey& key, const MinisignSignature& sig,
                                 std::string_view expected_version, bool require_signed_version) {
  if (!sodium_ready()) return make_error("signature: crypto library unavailable");
  if (key.key_id != sig.key_id) return make_error("signature: key id does not match the public key");
  // The global signature covers the 64-byte content signature followed by the trusted comment, so
  // the comment cannot be moved onto another signature.
  std::vector<std::uint8_t> message(sig.signature.begin(), sig.signature.end());
  message.insert(message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), message.data(), message.size(), key.public_key.data()) !=
      0)
    return make_error("signature: the trusted comment does not verify");
  if (!require_signed_version) return {};
  auto version = signed_version(sig.trusted_comment);
  if (!version)
    return make_error(
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
  auto a = parse_version_text(*version);
  auto b = parse_version_text(expected_version);
  // When both sides parse, "v1.2.0" equals "1.2.0" because parse_version_text drops leading "v"s,
  // and the build part still counts under SemVer's ==. Otherwise the raw texts must match exactly.
  bool same = (a && b) ? *a == *b : *version == expected_version;
  if (!same) return make_error("signature: signed for version " + *version + ", not " + std::string(expected_version));
  return {};
}

Status verify_minisign(std::span<const std::uint8_t> content, std::string_view pubkey_base64,
                       std::string_view signature_base64, std::string_view expected_version,
                       bool require_signed_version) {
  auto key = parse_minisign_key(pubkey_base64);
  if (!key) return make_error(key.error());
  auto sig = parse_minisign_signature(signature_base64);
  if (!sig) return make_error(sig.error());
  if (key->key_id != sig->key_id) return make_error("signature: key id does not match the public key");
  int rc;
  if (sig->prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so this is the BLAKE2b-512 hash that a prehashed
    // signature signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), content.data(), content.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key->public_key.data());
  } else {
    rc = crypto_sign_verify_detached(sig->signature.data(), content.data(), content.size(), key->public_key.data());
  }
  if (rc != 0) return make_error("signature: the content does not verify");
  return verify_signature_envelope(*key, *sig, expected_version, require_signed_version);
}

Status verify_minisign_prehashed(const std::array<std::uint8_t, 64>& hash, std::string_view pubkey_base64,
                                 std::string_view signature_base64, std::string_view expected_version,
                                 bool require_signed_version) {
  auto key = parse_minisign_key(pubkey_base64);
  if (!key) return make_error(key.error());
  auto sig = parse_minisign_signature(signature_base64);
  if (!sig) return make_error(sig.error());
  // A raw signature covers the whole content, so it cannot be checked against a hash alone.
  if (!sig->prehashed) return make_error("signature: not a prehashed signature");
  if (key->key_id != sig->key_id) return make_error("signature: key id does not match the public key");
  if (crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key->public_key.data()) != 0)
    return make_error("signature: the content does not verify");
  return verify_signature_envelope(*key, *sig, expected_version, require_signed_version);
}

}  // namespace pexora::shell::updater
