#include "assets/brotli_decode.h"

#include <brotli/decode.h>

#include <memory>

namespace brindle::assets {

std::optional<std::string> brotli_decompress(std::span<const uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::string out;
  uint8_t buffer[kBrotliBufferSize];
  size_t consumed = 0;
  for (;;) {
    // Feed the input in buffer-sized pieces as well, so neither side ever needs more than 4 KiB.
    const size_t chunk = std::min(kBrotliBufferSize, compressed.size() - consumed);
    size_t available_in = chunk;
    const uint8_t* next_in = compressed.data() + consumed;
    BrotliDecoderResult result;
    do {
      size_t available_out = sizeof buffer;
      uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    consumed += chunk - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Trailing bytes after a complete stream mean the block is not what the packer wrote.
      if (consumed != compressed.size() || available_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // NEEDS_MORE_INPUT
    if (consumed >= compressed.size()) return std::nullopt;  // truncated stream
  }
}

}  // namespace brindle::assets
