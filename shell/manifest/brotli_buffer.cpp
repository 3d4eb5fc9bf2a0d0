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
  out.resize(compressed.empty() ? 1 : compressed.size());
  std::size_t in_left = compressed.size();
  auto in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t used = 0;
  for (;;) {
    std::size_t out_left = out.size() - used;
    auto next = reinterpret_cast<std::uint8_t*>(out.data()) + used;
    auto result = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next, nullptr);
    used = out.size() - out_left;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (in_left != 0) return std::nullopt;  // bytes after the stream's end
        out.resize(used);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace pexora::manifest
