/*
 * Decompresses a whole in-memory buffer by giving the Brotli stream decoder all input at once and
 * draining its internal output after each step.
 */
#include "shell/manifest/brotli_buffer.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

namespace pexora::manifest {

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(compressed.size());
  std::size_t in_left = compressed.size();
  auto in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  for (;;) {
    // With no output space offered, the decoder keeps its output internally, and the inner loop
    // takes it out chunk by chunk.
    std::size_t out_left = 0;
    auto result = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(state.get())) {
      std::size_t size = 0;
      auto chunk = BrotliDecoderTakeOutput(state.get(), &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
    // Success with input left over, truncated input and errors all give nothing; only
    // NEEDS_MORE_OUTPUT loops again.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return in_left == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace pexora::manifest
