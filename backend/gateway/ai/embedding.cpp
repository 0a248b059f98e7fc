#include "ai/embedding.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ai/text.h"

namespace brindle::gateway::ai {
namespace {

std::uint64_t fnv1a(std::string_view s, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ULL ^ seed;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Signed feature hashing: collisions between unrelated features cancel out on average
// instead of piling up as false similarity.
void add_feature(std::vector<double>& v, std::string_view feature, double weight) {
  std::uint64_t h = fnv1a(feature, 0x9e3779b97f4a7c15ULL);
  double sign = (h >> 63) ? -1.0 : 1.0;
  v[h % v.size()] += sign * weight;
}

}  // namespace

std::vector<double> embed(std::string_view text) {
  std::vector<double> v(kEmbeddingDimensions, 0.0);
  for (const std::string& w : words(text)) {
    if (is_stopword(w) || w.size() < 2) continue;
    std::string s = stem(w);
    add_feature(v, "w:" + s, 1.0);
    // Trigrams of the padded stem catch related forms the stemmer misses
    // ("programmer" / "programmation").
    std::string padded = "<" + s + ">";
    if (padded.size() >= 5) {
      for (std::size_t i = 0; i + 3 <= padded.size(); ++i) add_feature(v, "g:" + padded.substr(i, 3), 0.35);
    }
  }
  double norm = 0;
  for (double x : v) norm += x * x;
  if (norm > 0) {
    norm = std::sqrt(norm);
    for (double& x : v) x /= norm;
  }
  return v;
}

std::string to_pg_array(const std::vector<double>& v) {
  std::string out = "{";
  char buf[32];
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    std::snprintf(buf, sizeof buf, "%.6g", v[i]);
    out += buf;
  }
  out += '}';
  return out;
}

}  // namespace brindle::gateway::ai
