#pragma once
// Whole-buffer Brotli decompression for the embedded table.
#include <optional>
#include <string>
#include <string_view>

namespace pexora::manifest {

// The decompressed bytes, or nothing when the input is not one complete Brotli stream.
// The output starts with the compressed length as its capacity and grows as needed.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace pexora::manifest
