// AssetTable: the read-only, perfect-hashed map from "/"-prefixed paths of the web build to
// their Brotli-compressed contents. The packer (tools/asset-pack) generates the data at build
// time; this class only looks keys up. Thread-safe: it never changes after construction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brindle::assets {

// One slot of the generated table. An empty slot has key == nullptr.
struct PackedEntry {
  const char* key;
  uint32_t key_size;
  uint64_t offset;  // into the blob
  uint64_t size;    // compressed bytes
};

// The generated data: entries indexed by slot, one displacement per bucket, and the blob
// of compressed blocks (entries with identical contents point at the same block).
struct PackedTable {
  const PackedEntry* entries;
  uint32_t slot_count;
  const uint32_t* displacements;
  uint32_t bucket_count;
  const uint8_t* blob;
  uint64_t blob_size;
};

class AssetTable {
 public:
  explicit AssetTable(const PackedTable& table) : table_(table) {}

  // The compressed block of `key` (for example "/index.html"), or nothing when absent.
  std::optional<std::span<const uint8_t>> find(std::string_view key) const;

  // Number of entries (keys), not of distinct blocks.
  size_t size() const;

  // Calls f(key, compressed) for every entry, in slot order.
  template <typename F>
  void for_each(F&& f) const {
    for (uint32_t i = 0; i < table_.slot_count; ++i) {
      const PackedEntry& e = table_.entries[i];
      if (e.key) f(std::string_view(e.key, e.key_size), std::span<const uint8_t>(table_.blob + e.offset, e.size));
    }
  }

 private:
  PackedTable table_;
};

// The table linked into the executable (generated from the web build).
const PackedTable& embedded_table();

}  // namespace brindle::assets
