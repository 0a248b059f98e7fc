// Minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash), checked with libsodium.
//
// A release is trusted only through this file: the download is compared, byte for byte, with
// the signature made by the release key, and the signature's trusted comment (which names the
// release, see release_feed.h) is checked to be the one the key signed with it, so neither can be
// swapped for another release's. Nothing here reads the network or the disk.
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

// Checks `message` against `signature` (the .sig file text, or its Base64). Returns the
// signature's trusted comment only when the signature was made by `key` over exactly these bytes
// and the global signature vouches for that comment; otherwise throws std::runtime_error saying
// why ("signature made by another key", ...). What the comment must say is the caller's concern.
std::string verify(const PublicKey& key, std::string_view signature, std::string_view message);

}  // namespace brindle::updater
