// The update feed: one JSON document per address, naming the newest release and, per platform,
// where its archive is and the archive's minisign signature:
//
//   { "version": "0.3.0", "notes": "...", "pub_date": "2026-12-01T12:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "..." } } }
//
// A feed answering for one platform only may put `url` and `signature` at the top level instead.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brindle::updater {

struct Release {
  std::string version;
  std::string date;       // the feed's publication date, as written
  std::string notes;
  std::string url;        // https only
  std::string signature;  // the .sig text (or its Base64)
  nlohmann::json raw;     // the feed document as received
};

// Reads the release offered to `target` ("linux-x86_64", ...). Throws std::runtime_error when the
// document is not a feed, names no release for `target`, or points at an address that is not https.
Release parse_feed(std::string_view body, const std::string& target);

// Compares two versions "major.minor.patch[-pre][+build]": negative, zero or positive. A
// pre-release sorts before its release. Throws std::runtime_error for text that is not a version.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace brindle::updater
