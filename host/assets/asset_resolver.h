// Resolution of a request path to an asset of the table, as the desktop's app scheme and the
// serve mode both answer it. Decompresses on every call: there is deliberately no cache of
// decompressed assets. Thread-safe.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace brindle::assets {

struct ResolvedAsset {
  std::string key;    // the "/"-prefixed key that answered, e.g. "/tasks/index.html"
  std::string bytes;  // decompressed contents
  std::string mime;
  bool is_html = false;
};

// Percent-decodes `path`; "%" not followed by two hex digits stays as it is, and byte
// sequences that are not valid UTF-8 become U+FFFD replacement characters.
std::string percent_decode_lossy(std::string_view path);

// Replaces every invalid UTF-8 sequence of `bytes` by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The four keys tried for `request_path`, in order: the candidate, candidate + ".html",
// candidate + "/index.html", and "/index.html" (after removing one trailing "/",
// percent-decoding and removing one leading "/").
std::array<std::string, 4> candidate_keys(std::string_view request_path);

// Resolves `request_path` (no query or fragment): the candidate, then candidate + ".html",
// candidate + "/index.html", and finally "index.html". Each failed step writes a debug log
// line naming the key tried next; a block that fails to decompress counts as not found.
// Nothing is returned only when even "/index.html" cannot be produced (the error is logged).
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// The same walk over candidate_keys() with the caller's test of whether a key answers
// (serve mode's table of verified blocks); logs like resolve_asset. Returns the first key that
// answers, or nothing.
std::optional<std::string> resolve_key(std::string_view request_path, const std::function<bool(const std::string&)>& answers);

}  // namespace brindle::assets
