// Brotli (RFC 7932) decompression of one asset block, with 4,096-byte working buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brindle::assets {

inline constexpr size_t kBrotliBufferSize = 4096;

// The decompressed bytes, or nothing when the block is not a complete, valid Brotli stream.
std::optional<std::string> brotli_decompress(std::span<const uint8_t> compressed);

}  // namespace brindle::assets
