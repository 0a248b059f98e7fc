/*
 * Turns a request path into a table entry. The path is percent-decoded to bytes and made valid
 * UTF-8, with each maximal invalid subpart replaced by U+FFFD, then expanded into four candidate
 * keys. resolve_key tries the candidates in order with a caller-supplied test. resolve_asset
 * supplies load as that test, which decompresses the block and derives its MIME type, so the
 * answer is the first key whose block both exists and decompresses.
 */
#include "assets/asset_resolver.h"

#include <spdlog/spdlog.h>

#include <array>

#include "assets/brotli_decode.h"
#include "assets/mime_type.h"

namespace brindle::assets {
namespace {

// Returns -1 for a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 encoding of U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid
// (overlong forms, surrogates and values above U+10FFFF included).
size_t valid_sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  // The lead byte fixes the length and the allowed range of the second byte. E0 needs A0..BF (no
  // overlong forms), ED needs 80..9F (no surrogates), F0 needs 90..BF, and F4 needs 80..8F
  // (nothing above U+10FFFF). C0, C1 and F5..FF are never lead bytes.
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) len = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) len = 4, hi = 0x8F;
  else return 0;
  // A sequence cut off by the end of the input counts as invalid.
  if (i + len > s.size()) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  return len;
}

// Length of the longest prefix at s[i] that could start a valid sequence; each maximal such
// prefix becomes one replacement character (the usual "substitution of maximal subparts").
size_t invalid_run_length(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t want;
  unsigned char lo = 0x80, hi = 0xBF;
  // Uses the same lead-byte ranges as valid_sequence_length, so both functions agree on where a
  // prefix breaks.
  if (c >= 0xC2 && c <= 0xDF) want = 2;
  else if (c == 0xE0) want = 3, lo = 0xA0;
  else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) want = 3;
  else if (c == 0xED) want = 3, hi = 0x9F;
  else if (c == 0xF0) want = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) want = 4;
  else if (c == 0xF4) want = 4, hi = 0x8F;
  else return 1;
  size_t n = 1;
  // Example: "\xE2\x82A" gives 2, so both bytes become one U+FFFD and "A" is kept. "\xED\xA0\x80"
  // gives 1 here because A0 is outside ED's range, so each byte becomes its own replacement, three
  // in all.
  while (n < want && i + n < s.size()) {
    const unsigned char d = static_cast<unsigned char>(s[i + n]);
    if (n == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) break;
    ++n;
  }
  // The result is at least 1, so utf8_lossy always advances.
  return n;
}

std::optional<ResolvedAsset> load(const AssetTable& table, const std::string& key) {
  const auto block = table.find(key);
  if (!block) return std::nullopt;
  auto bytes = brotli_decompress(*block);
  // A block that fails to decompress is treated like an absent key, so resolve_key moves on to the
  // next candidate.
  if (!bytes) {
    spdlog::warn("asset {} could not be decompressed", key);
    return std::nullopt;
  }
  ResolvedAsset asset;
  asset.key = key;
  asset.mime = std::string(mime_type_for(key, *bytes));
  asset.bytes = std::move(*bytes);
  // HTML-ness comes from the key's suffix alone, not from the MIME type.
  asset.is_html = key.size() >= 5 && key.compare(key.size() - 5, 5, ".html") == 0;
  return asset;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    if (const size_t len = valid_sequence_length(bytes, i)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += invalid_run_length(bytes, i);
    }
  }
  return out;
}

std::string percent_decode_lossy(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Decoding needs two characters after the '%'; "%4" at the end, or "%zz", is copied unchanged.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The decoded byte may be anything, including '/' from "%2F" or a byte such as "%FF" that
        // utf8_lossy later replaces.
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(path[i]);
  }
  return utf8_lossy(raw);
}

std::array<std::string, 4> candidate_keys(std::string_view request_path) {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string decoded = percent_decode_lossy(path);
  std::string candidate;
  // Example: "/docs/" gives "/docs", "/docs.html", "/docs/index.html", "/index.html". Both "" and
  // "/" give "/index.html" first, so the last candidate repeats it.
  if (decoded.empty()) candidate = "index.html";
  else candidate = decoded.front() == '/' ? decoded.substr(1) : decoded;
  return {"/" + candidate, "/" + candidate + ".html", "/" + candidate + "/index.html", std::string("/index.html")};
}

std::optional<std::string> resolve_key(std::string_view request_path, const std::function<bool(const std::string&)>& answers) {
  const auto keys = candidate_keys(request_path);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (answers(keys[i])) return keys[i];
    if (i + 1 < keys.size()) spdlog::debug("asset not found: {}, trying {}", keys[i], keys[i + 1]);
  }
  spdlog::error("asset {} not found, and the start page could not be produced", request_path);
  return std::nullopt;
}

std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::optional<ResolvedAsset> found;
  // Each attempt overwrites found. After the first success it holds that asset; when every key
  // fails it holds the last nullopt.
  resolve_key(request_path, [&](const std::string& key) { return (found = load(table, key)).has_value(); });
  return found;
}

}  // namespace brindle::assets
