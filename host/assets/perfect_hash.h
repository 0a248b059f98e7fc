// Hash functions shared by the build-time packer and the run-time table, so that both
// place every key in the same slot. Two levels: a key picks a bucket, and the bucket's
// displacement (found at build time) picks a slot that no other key uses.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindle::assets {

constexpr uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

constexpr uint64_t key_hash(std::string_view key, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ULL ^ mix64(seed + 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return mix64(h);
}

constexpr uint32_t bucket_of(std::string_view key, uint32_t bucket_count) {
  return static_cast<uint32_t>(key_hash(key, 0) % bucket_count);
}

constexpr uint32_t slot_of(std::string_view key, uint32_t displacement, uint32_t slot_count) {
  return static_cast<uint32_t>(key_hash(key, uint64_t{displacement} + 1) % slot_count);
}

}  // namespace brindle::assets
