/*
 * Turns a list of named files into a packed lookup table. Each distinct content is
 * Brotli-compressed once and appended to a single blob, and the keys are spread over slots by
 * hash-and-displace. collect_files reads a directory into SourceFile entries sorted by key,
 * build_table compresses and places them, and view exposes the result as a PackedTable. Inside
 * build_table, the same index i ties together files[i], keys[i], placement[i] and slot_of_key[i].
 */
#include "table_builder.h"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <stdexcept>

#include "assets/perfect_hash.h"

namespace brindle::assets {
namespace {

std::string compress(const std::string& raw, const BuildOptions& options) {
  // Brotli reports a bound of zero when the input is too large to size, so a fallback capacity is
  // used instead.
  size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  // size goes in as the buffer capacity and comes back as the compressed length, which the resize
  // below trims to.
  if (!BrotliEncoderCompress(options.quality, options.window_bits, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Hash-and-displace: place the largest buckets first, trying displacements until every key of
// the bucket lands on a free slot.
std::vector<uint32_t> place_keys(const std::vector<std::string>& keys, uint32_t slot_count, uint32_t bucket_count,
                                 std::vector<int64_t>& slot_of_key) {
  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < keys.size(); ++i) buckets[bucket_of(keys[i], bucket_count)].push_back(i);
  std::vector<uint32_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Larger buckets are placed while the table is still emptiest. The stable sort keeps ties in
  // bucket index order, so the result is deterministic.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<bool> taken(slot_count, false);
  std::vector<uint32_t> displacements(bucket_count, 0);
  slot_of_key.assign(keys.size(), -1);
  for (uint32_t b : order) {
    if (buckets[b].empty()) continue;
    // Displacements are tried from 0 upward. A value is accepted only when all of the bucket's
    // slots are free and pairwise distinct, so two keys of one bucket never share a slot.
    for (uint32_t d = 0;; ++d) {
      if (d > 10'000'000) throw std::runtime_error("perfect hash: no displacement found");
      std::vector<uint32_t> slots;
      bool ok = true;
      for (size_t k : buckets[b]) {
        const uint32_t s = slot_of(keys[k], d, slot_count);
        if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
          ok = false;
          break;
        }
        slots.push_back(s);
      }
      if (!ok) continue;
      // Slots are claimed only after the whole bucket fits, so a failed attempt leaves taken
      // unchanged.
      for (size_t j = 0; j < slots.size(); ++j) {
        taken[slots[j]] = true;
        slot_of_key[buckets[b][j]] = slots[j];
      }
      displacements[b] = d;
      break;
    }
  }
  return displacements;
}

}  // namespace

PackedTable BuiltTable::view() const {
  return PackedTable{entries_.data(), static_cast<uint32_t>(entries_.size()), displacements.data(),
                     static_cast<uint32_t>(displacements.size()), reinterpret_cast<const uint8_t*>(blob.data()),
                     blob.size()};
}

std::vector<SourceFile> collect_files(const std::filesystem::path& dir) {
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof, so only a stream error without eof counts as a failure.
    if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + entry.path().string());
    // A file at dir/css/a.css gets the key "/css/a.css", and generic_string uses '/' on every
    // platform.
    files.push_back({"/" + std::filesystem::relative(entry.path(), dir).generic_string(), std::move(contents)});
  }
  // Sorting makes the output independent of the directory iteration order.
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

BuiltTable build_table(const std::vector<SourceFile>& files, const BuildOptions& options) {
  BuiltTable table;
  std::vector<std::string> keys;
  for (const SourceFile& f : files) keys.push_back(f.key);
  {
    // Duplicates are checked on a sorted copy, so keys keeps the files order that placement and
    // slot_of_key are indexed by.
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) throw std::runtime_error("duplicate asset key");
  }

  // Identical contents share one compressed block.
  std::map<std::string, std::pair<uint64_t, uint64_t>> blocks;  // raw contents -> (offset, size)
  std::vector<std::pair<uint64_t, uint64_t>> placement;
  for (const SourceFile& f : files) {
    table.raw_bytes += f.contents.size();
    auto it = blocks.find(f.contents);
    if (it == blocks.end()) {
      const std::string compressed = compress(f.contents, options);
      // The offset is the blob length before appending, so blocks sit back to back. For example, a
      // first block of 100 bytes lands at offset 0 and the next distinct one at offset 100.
      it = blocks.emplace(f.contents, std::make_pair(uint64_t{table.blob.size()}, uint64_t{compressed.size()})).first;
      table.blob += compressed;
    }
    // A repeated content reuses the stored (offset, size) pair without being compressed again.
    placement.push_back(it->second);
  }
  table.distinct_blocks = blocks.size();

  const uint32_t slot_count = static_cast<uint32_t>(files.size());
  // There are exactly as many slots as keys. For example, 10 files give 10 slots and 10/4+1 = 3
  // buckets.
  const uint32_t bucket_count = std::max<uint32_t>(1, slot_count / 4 + 1);
  std::vector<int64_t> slot_of_key;
  // With no files, place_keys is skipped and the table has no displacements.
  table.displacements = slot_count ? place_keys(keys, slot_count, bucket_count, slot_of_key) : std::vector<uint32_t>{};
  table.slot_keys.assign(slot_count, "");
  table.slot_offsets.assign(slot_count, 0);
  table.slot_sizes.assign(slot_count, 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    // Every key has a slot by this point, because place_keys either places each key or throws.
    const auto s = static_cast<size_t>(slot_of_key[i]);
    table.slot_keys[s] = keys[i];
    table.slot_offsets[s] = placement[i].first;
    table.slot_sizes[s] = placement[i].second;
  }
  table.entries_.resize(slot_count);
  for (size_t s = 0; s < slot_count; ++s) {
    const std::string& k = table.slot_keys[s];
    // The key pointers refer to the strings in the table's own slot_keys, not to the local keys
    // vector.
    table.entries_[s] = PackedEntry{k.empty() ? nullptr : k.c_str(), static_cast<uint32_t>(k.size()),
                                    table.slot_offsets[s], table.slot_sizes[s]};
  }
  return table;
}

}  // namespace brindle::assets
