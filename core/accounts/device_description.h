// What a sign-in's user-agent string says about the device: browser, operating system, device
// type and, when the string names them, vendor and model. A compact rule table in the manner of
// the common user-agent parsers (no Debian package offers one for C++), covering current desktop
// and mobile browsers, tablets, game consoles, televisions and watches. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle::accounts {

// What the parser recognised; an empty field means "not recognised".
struct ParsedUserAgent {
  std::string browser;      // "Chrome", "Firefox", "Safari", "Mobile Safari", "Edge", ...
  std::string os;           // "Windows", "macOS", "Linux", "Android", "iOS", ...
  std::string device_type;  // "mobile", "tablet", "console", "smarttv", "wearable", or "" (none given)
  std::string vendor;       // "Apple", "Samsung", "Sony", ...
  std::string model;        // "iPhone", "SM-S918B", "PlayStation 5", ...
};

ParsedUserAgent parse_user_agent(std::string_view user_agent);

// The four fields of a login history row.
struct DeviceDescription {
  std::string device_name;  // "{vendor} {model}", else the system's name, else "Unknown Device"
  std::string device_type;  // "mobile", "tablet", "desktop" (also when no type is known), else "unknown"
  std::string browser;      // else "Unknown Browser"
  std::string os;           // else "Unknown OS"

  bool operator==(const DeviceDescription&) const = default;
};

// Without a user agent (nullopt or empty): "Unknown Device", "unknown", "Unknown Browser", "Unknown OS".
DeviceDescription describe_device(const std::optional<std::string>& user_agent);

}  // namespace brindle::accounts
