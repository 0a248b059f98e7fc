// Small cryptographic helpers over libsodium and libcrypt. All functions are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle::gateway::crypto {

// Must run once before any other helper (initialises libsodium); later calls do nothing.
void init();

std::string base64url_encode(std::string_view bytes);
// nullopt when the text is not unpadded base64url.
std::optional<std::string> base64url_decode(std::string_view text);
// Lower-case hex of raw bytes, and back (from_hex stops at the first character that is not hex).
std::string to_hex(std::string_view bytes);
std::string from_hex(std::string_view hex);
std::string sha256(std::string_view bytes);      // raw 32 bytes
std::string sha256_hex(std::string_view bytes);  // lower-case hex
std::string hmac_sha256(std::string_view key, std::string_view message);  // raw 32 bytes
bool constant_time_equal(std::string_view a, std::string_view b);
// `bytes` random bytes as base64url text (tokens, codes).
std::string random_token(std::size_t bytes = 32);
std::string uuid_v4();

// Authenticated secret-key encryption (XSalsa20-Poly1305) under a 32-byte key: seal answers a
// random nonce followed by the ciphertext; open answers nullopt for a wrong key, a short or
// altered text.
std::string seal(std::string_view key, std::string_view plain);
std::optional<std::string> open(std::string_view key, std::string_view sealed);

// bcrypt ("$2b$") hash of the password; throws std::runtime_error when libcrypt fails.
std::string bcrypt_hash(std::string_view password, int cost);
// False for a wrong password and for a hash that is empty or not a crypt hash.
bool bcrypt_verify(std::string_view password, const std::string& hash);

}  // namespace brindle::gateway::crypto
