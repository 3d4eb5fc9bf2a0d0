#pragma once
// The front end compiled into the executable as Brotli-compressed files, with the
// script and inline hashes computed at build time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/application_spec.hpp"
#include "shell/manifest/nonce_tokens.hpp"

namespace pexora::manifest {

struct ApplicationContext;

struct EmbeddedFile {
  std::string_view key;         // "/index.html"
  std::string_view compressed;  // Brotli
};

struct InlineHash {
  std::string_view source;  // "'sha256-…'"
  bool script;              // else style
};

struct InlineHashEntry {
  std::string_view key;
  const InlineHash* hashes;
  std::size_t count;
};

// The generated table of one executable (sorted by key for exact lookup).
struct EmbeddedFrontend {
  const EmbeddedFile* files;
  std::size_t file_count;
  const std::string_view* script_hashes;  // ScriptHashList, sorted
  std::size_t script_hash_count;
  const InlineHashEntry* inline_hashes;  // InlineHashTable
  std::size_t inline_hash_count;
  std::string_view boot_script_hash;  // the hash source of index.html's inline script
  std::string_view style_nonce_token = kStyleNonceToken;
  std::string_view script_nonce_token = kScriptNonceToken;
};

// Defined by the generated code linked into each executable.
const EmbeddedFrontend& embedded_frontend();

// Fills the buffer with random bytes, or answers false when the source fails.
using RandomSource = std::function<bool(std::uint8_t* out, std::size_t size)>;

}  // namespace pexora::manifest
