/*
 * Decompresses every block once and records the MIME type of each key whose block decompresses;
 * answers and mime afterwards only consult that map.
 */
#include "assets/verified_blocks.h"

#include <spdlog/spdlog.h>

#include "assets/brotli_decode.h"
#include "assets/mime_type.h"

namespace brindle::assets {

VerifiedBlocks::VerifiedBlocks(const AssetTable& table) {
  table.for_each([&](std::string_view key, std::span<const uint8_t> block) {
    const auto bytes = brotli_decompress(block);
    if (!bytes) {
      spdlog::warn("asset {} could not be decompressed", key);
      return;
    }
    // A key whose block fails gets no entry, so answers returns false for it.
    mime_.emplace(std::string(key), std::string(mime_type_for(key, *bytes)));
  });
}

const std::string& VerifiedBlocks::mime(const std::string& key) const {
  // A static empty string, so the returned reference stays valid for unknown keys.
  static const std::string none;
  const auto it = mime_.find(key);
  return it == mime_.end() ? none : it->second;
}

}  // namespace brindle::assets
