// Asset path resolution: any request path is decoded to valid UTF-8, and the key that answers is
// always one of its four candidates (the start page last).
#include <cstdlib>
#include <set>

#include "assets/asset_resolver.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  if (!brindle::fuzzing::valid_utf8(brindle::assets::percent_decode_lossy(path))) std::abort();
  if (!brindle::fuzzing::valid_utf8(brindle::assets::utf8_lossy(path))) std::abort();
  const auto keys = brindle::assets::candidate_keys(path);
  if (keys[3] != "/index.html") std::abort();
  static const std::set<std::string> table = {"/index.html", "/tasks/index.html", "/notes.html", "/assets/app.js", "/a b"};
  auto answered = brindle::assets::resolve_key(path, [](const std::string& key) { return table.count(key) > 0; });
  if (!answered) std::abort();  // the start page always answers
  bool among = false;
  for (const auto& k : keys) among = among || k == *answered;
  if (!among || !table.count(*answered)) std::abort();
  return 0;
}
