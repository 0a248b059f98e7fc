// VerifiedBlocks: what serve mode learns once at start by decompressing every block of the
// table: which keys answer (their block decompresses) and the MIME type of each. With it, serve
// mode can hand a browser that accepts Brotli the stored block as it is, with the same
// resolution and the same types as a decompressing answer. It keeps no decompressed bytes.
#pragma once

#include <string>
#include <unordered_map>

#include "assets/asset_table.h"

namespace brindle::assets {

class VerifiedBlocks {
 public:
  explicit VerifiedBlocks(const AssetTable& table);

  bool answers(const std::string& key) const { return mime_.contains(key); }
  // The MIME type of an answering key (see mime_type.h); empty for any other key.
  const std::string& mime(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::string> mime_;
};

}  // namespace brindle::assets
