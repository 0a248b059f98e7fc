// The update feed: one JSON document per address, naming the newest release and, per platform,
// where its archive is and the archive's minisign signature:
//
//   { "version": "0.3.0", "notes": "...", "pub_date": "2026-12-01T12:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "..." } } }
//
// A feed answering for one platform only may put `url` and `signature` at the top level instead.
//
// The feed itself is not trusted: whoever serves it could offer an older release, correctly
// signed, or another platform's. So the signature's trusted comment, which the release key signs
// with the archive's signature, names the release it was made for:
//
//   trusted comment: brindle <version> <target>      e.g. "brindle 0.3.0 linux-x86_64"
//
// (three words, one space apart, the version and the platform key exactly as the feed writes
// them). scripts/release writes it; the updater takes an archive only when that comment names
// the version and platform the feed offered, and the version is newer than the running one.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brindle::updater {

struct Release {
  std::string version;
  std::string target;     // the platform key it was read for
  std::string date;       // the feed's publication date, as written
  std::string notes;
  std::string url;        // https only
  std::string signature;  // the .sig text (or its Base64)
  nlohmann::json raw;     // the feed document as received
};

// Reads the release offered to `target` ("linux-x86_64", ...). Throws std::runtime_error when the
// document is not a feed, names no release for `target`, or points at an address that is not https.
Release parse_feed(std::string_view body, const std::string& target);

// The release a signature's trusted comment names.
struct SignedRelease {
  std::string version;
  std::string target;
};

// Reads a trusted comment of the form above. Throws std::runtime_error when it is not one (a
// signature made without naming its release, such as minisign's default comment).
SignedRelease parse_release_comment(std::string_view comment);

// Compares two versions "major.minor.patch[-pre][+build]": negative, zero or positive, in
// semantic version order: a pre-release sorts before its release, pre-release fields compare
// numerically when both are numbers ("beta.2" < "beta.10"), and build data is ignored. Throws
// std::runtime_error for text that is not a version.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace brindle::updater
