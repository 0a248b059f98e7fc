/*
 * Wraps libsodium for base64url, hex, SHA-256, HMAC, random tokens, UUIDs and secret-key sealing,
 * and libcrypt for bcrypt password hashes. Each helper is a standalone function over bytes held in
 * std::string. init must succeed before any libsodium-based helper runs.
 */
#include "crypto.h"

#include <crypt.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace brindle::gateway::crypto {

void init() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string base64url_encode(std::string_view bytes) {
  // The encoded length counts a terminating NUL, so the string is then trimmed to the text's
  // length. For example, 32 bytes encode to 43 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // The buffer is an upper bound on the decoded size. libsodium stops at the first character
  // outside the alphabet without failing, which is why end must reach the end of the text.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string sha256(std::string_view bytes) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return out;
}

std::string to_hex(std::string_view bytes) {
  // The extra byte holds the NUL that sodium_bin2hex writes, and pop_back removes it.
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  hex.pop_back();
  return hex;
}

std::string from_hex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  size_t len = 0;
  // len counts the bytes decoded before the first non-hex character, and the result keeps only
  // those.
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &len, nullptr);
  out.resize(len);
  return out;
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Lengths are compared first because sodium_memcmp needs equal sizes. Its content comparison
  // takes the same time wherever the bytes differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return base64url_encode(raw);
}

std::string uuid_v4() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // These lines set the version nibble to 4 and the top two bits of byte 8 to 10. The dashes
  // before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

std::string seal(std::string_view key, std::string_view plain) {
  if (key.size() != crypto_secretbox_KEYBYTES) throw std::invalid_argument("seal: the key must have 32 bytes");
  // The output is the nonce followed by what crypto_secretbox_easy writes: the MAC, then the
  // ciphertext. With a 24-byte nonce and a 16-byte MAC, a 10-byte plaintext seals to 50 bytes.
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, reinterpret_cast<const unsigned char*>(key.data()));
  return out;
}

std::optional<std::string> open(std::string_view key, std::string_view sealed) {
  if (key.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
  // Anything shorter than the nonce plus the MAC cannot hold a message, not even an empty one.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string out(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key.data())) != 0)
    return std::nullopt;
  return out;
}

std::string bcrypt_hash(std::string_view password, int cost) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt)) {
    throw std::runtime_error("crypt_gensalt_rn failed");
  }
  // crypt_data is large, so it goes on the heap. A separate instance per call keeps crypt_r
  // reentrant.
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* h = crypt_r(pw.c_str(), salt, data.get());
  if (!h || h[0] == '*') throw std::runtime_error("crypt_r failed");
  return h;
}

bool bcrypt_verify(std::string_view password, const std::string& hash) {
  // The stored hash serves as the setting, so crypt_r reuses its salt and cost, and the whole
  // output is compared with the hash.
  if (hash.size() < 7 || hash[0] != '$') return false;
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* h = crypt_r(pw.c_str(), hash.c_str(), data.get());
  // libcrypt reports failure with a null result or a string that starts with '*'.
  if (!h || h[0] == '*') return false;
  return constant_time_equal(h, hash);
}

}  // namespace brindle::gateway::crypto
