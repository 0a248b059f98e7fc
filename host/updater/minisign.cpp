/*
 * Reads minisign public keys and signatures and checks them with libsodium's Ed25519. Any text,
 * key or signature, first goes through unwrap, which peels at most one Base64 layer. It then goes
 * through lines_of, which splits it into trimmed, non-empty lines. Each Base64 line is decoded by
 * from_base64, and its fixed byte layout is checked before any key material is used. verify checks
 * the file signature first (over the message or over its BLAKE2b-512 digest), then the global
 * signature over that signature plus the trusted comment, and only after both returns the comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace brindle::updater {
namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::vector<uint8_t> from_base64(std::string_view text) {
  const std::string clean = trim(text);
  // The buffer is sized to the text length, which is never less than the decoded length, so the
  // decoder cannot run out of room; the vector is then shrunk to the bytes actually written.
  std::vector<uint8_t> out(clean.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), clean.data(), clean.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not valid Base64");
  out.resize(len);
  return out;
}

// Splits on '\n' only, but trimming also strips '\r', so CRLF files give the same lines; blank
// lines are dropped, so "a\n\nb\n" yields two lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    std::string line = trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Both files may arrive as their own text or wrapped once more in Base64 (as update feeds carry them).
std::string unwrap(std::string_view text) {
  // Text that already holds the marker is used as is. Otherwise a decode is tried, and the decoded
  // form is taken only when it holds the marker too. A bare "RW..." key line decodes to binary
  // without the marker, so it comes back untouched.
  if (text.find("untrusted comment:") != std::string_view::npos) return std::string(text);
  try {
    const auto bytes = from_base64(text);
    std::string decoded(bytes.begin(), bytes.end());
    if (decoded.find("untrusted comment:") != std::string::npos) return decoded;
  } catch (const std::runtime_error&) {
  }
  return std::string(text);
}

void ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, which passes this check, so
  // calling it before every operation is harmless.
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
  ensure_sodium();
  const auto lines = lines_of(unwrap(text));
  std::string key_line;
  // The last line that is not an untrusted comment wins, so a whole .pub file and a bare key line
  // both give the key line.
  for (const auto& line : lines)
    if (!line.starts_with("untrusted comment:")) key_line = line;
  if (key_line.empty()) throw std::runtime_error("the public key is empty");
  std::vector<uint8_t> raw;
  try {
    raw = from_base64(key_line);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("the public key is not valid Base64");
  }
  // The decoded key is 42 bytes: the algorithm bytes "Ed", an 8-byte key id at offset 2 and the
  // 32-byte Ed25519 key at offset 10, matching the copies below.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') throw std::runtime_error("the public key is not a minisign Ed25519 key");
  PublicKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

std::string verify(const PublicKey& key, std::string_view signature, std::string_view message) {
  ensure_sodium();
  const auto lines = lines_of(unwrap(signature));
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
    throw std::runtime_error("the signature is not a minisign signature");
  std::vector<uint8_t> sig, global;
  try {
    sig = from_base64(lines[1]);
    global = from_base64(lines[3]);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("the signature is not valid Base64");
  }
  // A file signature is 2 algorithm bytes, 8 key-id bytes and a 64-byte Ed25519 signature
  // (crypto_sign_BYTES), 74 in all; the global signature is the bare 64 bytes.
  if (sig.size() != 74 || global.size() != crypto_sign_BYTES) throw std::runtime_error("the signature has the wrong length");
  // "ED" marks a signature over the BLAKE2b-512 digest of the file, "Ed" one over the file bytes
  // themselves; anything else is refused.
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  if (!prehashed && !(sig[0] == 'E' && sig[1] == 'd')) throw std::runtime_error("the signature uses an unknown algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig.begin() + 2))
    throw std::runtime_error("the signature was made by another key");
  const uint8_t* ed = sig.data() + 10;

  int bad;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64 bytes, the BLAKE2b-512 size; hashing with no key over the
    // whole message in memory gives the digest that a prehashed signature covers.
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                       nullptr, 0);
    bad = crypto_sign_verify_detached(ed, digest.data(), digest.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(ed, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                      key.key.data());
  }
  if (bad != 0) throw std::runtime_error("the signature does not match the file");

  // The global signature covers the file's signature followed by the trusted comment, so the
  // comment cannot be moved to another file's signature nor altered.
  const std::string comment = lines[2].substr(std::strlen("trusted comment: "));
  // The global signature covers only the 64 Ed25519 bytes of the file signature, without its
  // algorithm and key-id prefix, followed by the comment text without its "trusted comment: "
  // prefix.
  std::vector<uint8_t> signed_comment(ed, ed + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    throw std::runtime_error("the signature's trusted comment was altered");
  return comment;
}

}  // namespace brindle::updater
