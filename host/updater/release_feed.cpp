/*
 * Parses version strings, the release named by a signature's trusted comment, and the update
 * feed's JSON. parse_version splits a version into numeric fields, padded to at least three, plus
 * a pre-release tag. compare_versions compares those fields one by one and hands tied tags to
 * compare_pre_releases. parse_feed parses the version only to validate it, then reads url and
 * signature from the platform entry, or from the top level when there is no "platforms".
 */
#include "updater/release_feed.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace brindle::updater {
namespace {

struct Version {
  std::vector<unsigned long> numbers;
  std::string pre;
};

// For example, "v1.2-rc.1+build5" loses the "v", then "+build5"; pre becomes "rc.1" and numbers
// [1,2], padded to [1,2,0]. Each field must be all digits and fit an unsigned long, so "", "1..2"
// and "1.x" throw.
Version parse_version(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  if (const auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
  }
  while (true) {
    const auto dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    unsigned long n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      throw std::runtime_error("\"" + std::string(text) + "\" is not a version");
    v.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  v.numbers.resize(std::max<size_t>(v.numbers.size(), 3), 0);
  return v;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Pre-release fields, one by one: numbers by value, below words; words in ASCII order; a
// shorter list that agrees so far sorts first.
int compare_pre_releases(std::string_view a, std::string_view b) {
  while (true) {
    const auto a_dot = a.find('.'), b_dot = b.find('.');
    std::string_view x = a.substr(0, a_dot), y = b.substr(0, b_dot);
    const bool x_number = all_digits(x), y_number = all_digits(y);
    // A numeric field sorts below a word, so "1" < "alpha".
    if (x_number != y_number) return x_number ? -1 : 1;
    if (x_number) {
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    }
    if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    // The fields were equal. When one list ends here, the shorter sorts first ("beta" < "beta.1");
    // when both end, the tags are equal.
    if (a_dot == std::string_view::npos || b_dot == std::string_view::npos)
      return a_dot == b_dot ? 0 : a_dot == std::string_view::npos ? -1 : 1;
    a.remove_prefix(a_dot + 1);
    b.remove_prefix(b_dot + 1);
  }
}

std::string string_member(const nlohmann::json& o, const char* name) {
  const auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  Version x = parse_version(a), y = parse_version(b);
  const size_t n = std::max(x.numbers.size(), y.numbers.size());
  x.numbers.resize(n, 0);
  y.numbers.resize(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (x.numbers[i] != y.numbers[i]) return x.numbers[i] < y.numbers[i] ? -1 : 1;
  if (x.pre == y.pre) return 0;
  // A release without a tag sorts after any pre-release of the same numbers: "1.0.0" >
  // "1.0.0-rc.1".
  if (x.pre.empty()) return 1;
  if (y.pre.empty()) return -1;
  return compare_pre_releases(x.pre, y.pre);
}

SignedRelease parse_release_comment(std::string_view comment) {
  constexpr std::string_view kProduct = "brindle ";
  // The second space is searched for after "brindle ", so "brindle 0.3.0 linux-x86_64" has it at
  // 13, giving version "0.3.0" and target "linux-x86_64". The checks refuse an empty version, an
  // empty target and any third space, so exactly two words follow the product name.
  const auto space = comment.find(' ', kProduct.size());
  if (!comment.starts_with(kProduct) || space == std::string_view::npos || space == kProduct.size() ||
      space + 1 == comment.size() || comment.find(' ', space + 1) != std::string_view::npos)
    throw std::runtime_error("its trusted comment does not name a Brindle release");
  return {std::string(comment.substr(kProduct.size(), space - kProduct.size())), std::string(comment.substr(space + 1))};
}

Release parse_feed(std::string_view body, const std::string& target) {
  // With exceptions off, malformed JSON yields a discarded value; that is not an object, so the
  // next line refuses it.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) throw std::runtime_error("the update feed is not a JSON object");
  Release r;
  r.raw = doc;
  r.target = target;
  r.version = string_member(doc, "version");
  if (r.version.empty()) throw std::runtime_error("the update feed names no version");
  // The result is dropped; the call only makes an unparsable version throw here.
  parse_version(r.version);
  r.date = string_member(doc, "pub_date");
  r.notes = string_member(doc, "notes");
  const nlohmann::json* entry = &doc;
  // Once "platforms" is present, top-level url and signature are ignored, and a missing entry for
  // `target` is an error.
  if (const auto p = doc.find("platforms"); p != doc.end()) {
    if (!p->is_object() || !p->contains(target) || !p->at(target).is_object())
      throw std::runtime_error("the update feed has no release for " + target);
    entry = &p->at(target);
  }
  r.url = string_member(*entry, "url");
  r.signature = string_member(*entry, "signature");
  if (r.url.empty() || r.signature.empty()) throw std::runtime_error("the update feed has no release for " + target);
  if (!r.url.starts_with("https://")) throw std::runtime_error("the update feed points at an address that is not https");
  return r;
}

}  // namespace brindle::updater
