// Minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash), checked with libsodium.
//
// A release is trusted only through this file: the download is compared, byte for byte, with
// the signature made by the release key, and the signature's trusted comment is checked too, so
// neither can be swapped for another release's. Nothing here reads the network or the disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindle::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// Reads a minisign public key given as the key line ("RW..."), as the whole .pub file text, or as
// the Base64 of that file (the form the build setting usually holds). Throws std::runtime_error
// naming what is wrong when the text is none of these.
PublicKey parse_public_key(std::string_view text);

// Checks `message` against `signature` (the .sig file text, or its Base64). Returns normally only
// when the signature was made by `key` over exactly these bytes and its trusted comment is
// intact; otherwise throws std::runtime_error saying why ("signature made by another key", ...).
void verify(const PublicKey& key, std::string_view signature, std::string_view message);

}  // namespace brindle::updater
