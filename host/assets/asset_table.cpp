/*
 * Looks keys up in the generated perfect-hash table with the bucket and slot functions shared with
 * the packer, and counts the occupied slots.
 */
#include "assets/asset_table.h"

#include "assets/perfect_hash.h"

namespace brindle::assets {

std::optional<std::span<const uint8_t>> AssetTable::find(std::string_view key) const {
  // This check also keeps the modulo in bucket_of and slot_of away from zero.
  if (table_.slot_count == 0 || table_.bucket_count == 0) return std::nullopt;
  const uint32_t displacement = table_.displacements[bucket_of(key, table_.bucket_count)];
  const PackedEntry& e = table_.entries[slot_of(key, displacement, table_.slot_count)];
  // A perfect hash sends any string, present or not, to some slot, so the stored key must be
  // compared with the requested one.
  if (!e.key || std::string_view(e.key, e.key_size) != key) return std::nullopt;
  // Written as size > blob_size - offset so that offset + size cannot overflow.
  if (e.offset > table_.blob_size || e.size > table_.blob_size - e.offset) return std::nullopt;
  return std::span<const uint8_t>(table_.blob + e.offset, e.size);
}

size_t AssetTable::size() const {
  size_t n = 0;
  for (uint32_t i = 0; i < table_.slot_count; ++i) n += table_.entries[i].key != nullptr;
  return n;
}

}  // namespace brindle::assets
