// Build-time side of the asset table: reads a web build folder, compresses each distinct
// content once with Brotli, and lays the keys out with a perfect hash (see perfect_hash.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace brindle::assets {

struct SourceFile {
  std::string key;       // "/"-prefixed path inside the build folder
  std::string contents;  // raw bytes
};

struct BuildOptions {
  int quality = 11;         // Brotli quality
  int window_bits = 22;     // Brotli window
};

// The packed table held in memory: the packer writes it out as source, tests use it directly.
struct BuiltTable {
  std::vector<std::string> slot_keys;  // empty string = empty slot
  std::vector<uint64_t> slot_offsets;
  std::vector<uint64_t> slot_sizes;
  std::vector<uint32_t> displacements;
  std::string blob;
  uint64_t raw_bytes = 0;
  size_t distinct_blocks = 0;

  // A view usable by AssetTable; valid while this object lives and is not modified.
  PackedTable view() const;

 private:
  friend BuiltTable build_table(const std::vector<SourceFile>&, const BuildOptions&);
  std::vector<PackedEntry> entries_;
};

// Every regular file under `dir`, keyed by its "/"-prefixed relative path, sorted by key.
std::vector<SourceFile> collect_files(const std::filesystem::path& dir);

// Throws std::runtime_error on duplicate keys or when compression fails.
BuiltTable build_table(const std::vector<SourceFile>& files, const BuildOptions& options = {});

}  // namespace brindle::assets
