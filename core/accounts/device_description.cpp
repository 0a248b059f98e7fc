/*
 * Reads a user-agent string by plain substring tables. The browser and the system each come from
 * the first matching token of an ordered table, with fallbacks for Chrome, Safari and bare WebKit.
 * A device table names type, vendor and model outright; otherwise Android strings get a model cut
 * out by a regex, and its prefix picks the vendor. `describe_device` maps these parsed fields onto
 * the four login-history fields with fixed fallback names.
 */
#include "accounts/device_description.h"

#include <array>
#include <regex>

namespace brindle::accounts {

namespace {

// Case-sensitive substring test, so the token "KAIOS" will not match "KaiOS".
bool has(std::string_view ua, std::string_view token) { return ua.find(token) != std::string_view::npos; }

// Tokens are matched in order: the first hit wins. Order matters because most browsers carry
// the tokens of those they descend from ("Edg/" strings also say "Chrome/" and "Safari/").
struct Rule {
  std::string_view token;
  std::string_view name;
};

// Plain "Chrome/" and "Safari/" are not in this table; `browser_of` tests them only after every
// rule here has missed, so Edge, Opera and the other Chromium-based names win first.
constexpr std::array kBrowsers{
    Rule{"EdgA/", "Edge"},          Rule{"EdgiOS/", "Edge"},        Rule{"Edg/", "Edge"},
    Rule{"Edge/", "Edge"},          Rule{"OPR/", "Opera"},          Rule{"OPT/", "Opera"},
    Rule{"Opera", "Opera"},         Rule{"SamsungBrowser/", "Samsung Browser"},
    Rule{"YaBrowser/", "Yandex"},   Rule{"Vivaldi/", "Vivaldi"},    Rule{"UCBrowser/", "UCBrowser"},
    Rule{"Silk/", "Silk"},          Rule{"DuckDuckGo/", "DuckDuckGo"}, Rule{"FxiOS/", "Firefox"},
    Rule{"Firefox/", "Firefox"},    Rule{"CriOS/", "Chrome"},       Rule{"HeadlessChrome/", "Chrome Headless"},
    Rule{"Chromium/", "Chromium"},  Rule{"MSIE ", "IE"},            Rule{"Trident/", "IE"},
};

// "Windows Phone" precedes "Windows", iPhone/iPad/iPod precede "Mac OS X" (iOS strings say "like
// Mac OS X"), and "CrOS" and "Android" precede "Linux", which such strings also contain.
constexpr std::array kSystems{
    Rule{"Windows Phone", "Windows Phone"}, Rule{"Windows", "Windows"}, Rule{"iPhone", "iOS"},
    Rule{"iPad", "iOS"},                    Rule{"iPod", "iOS"},        Rule{"CrOS", "Chrome OS"},
    Rule{"Android", "Android"},             Rule{"Mac OS X", "macOS"},  Rule{"Macintosh", "macOS"},
    Rule{"PlayStation", "PlayStation"},     Rule{"Nintendo", "Nintendo"}, Rule{"Tizen", "Tizen"},
    Rule{"KAIOS", "KaiOS"},                 Rule{"Web0S", "webOS"},     Rule{"Ubuntu", "Ubuntu"},
    Rule{"Fedora", "Fedora"},               Rule{"Debian", "Debian"},   Rule{"FreeBSD", "FreeBSD"},
    Rule{"OpenBSD", "OpenBSD"},             Rule{"Linux", "Linux"},
};

// A row of the device table: the token to find, then the device type, vendor and model it implies;
// an empty vendor or model means the token does not name one.
struct DeviceRule {
  std::string_view token;
  std::string_view type;
  std::string_view vendor;
  std::string_view model;
};

// Devices a token names outright. Consoles first: their strings also name a desktop system.
constexpr std::array kDevices{
    DeviceRule{"PlayStation 5", "console", "Sony", "PlayStation 5"},
    DeviceRule{"PlayStation 4", "console", "Sony", "PlayStation 4"},
    DeviceRule{"PLAYSTATION 3", "console", "Sony", "PlayStation 3"},
    DeviceRule{"PlayStation Vita", "console", "Sony", "PlayStation Vita"},
    DeviceRule{"Xbox Series X", "console", "Microsoft", "Xbox Series X"},
    DeviceRule{"Xbox One", "console", "Microsoft", "Xbox One"},
    DeviceRule{"Xbox", "console", "Microsoft", "Xbox"},
    DeviceRule{"Nintendo Switch", "console", "Nintendo", "Switch"},
    DeviceRule{"Nintendo WiiU", "console", "Nintendo", "Wii U"},
    DeviceRule{"Nintendo 3DS", "console", "Nintendo", "3DS"},
    DeviceRule{"AppleTV", "smarttv", "Apple", "TV"},
    DeviceRule{"CrKey", "smarttv", "Google", "Chromecast"},
    DeviceRule{"BRAVIA", "smarttv", "Sony", "BRAVIA"},
    DeviceRule{"SMART-TV", "smarttv", "", ""},
    DeviceRule{"SmartTV", "smarttv", "", ""},
    DeviceRule{"Web0S", "smarttv", "LG", ""},
    DeviceRule{"Android TV", "smarttv", "", ""},
    DeviceRule{"; AFT", "smarttv", "Amazon", "Fire TV"},
    DeviceRule{"Watch", "wearable", "", ""},
    DeviceRule{"iPad", "tablet", "Apple", "iPad"},
    DeviceRule{"iPhone", "mobile", "Apple", "iPhone"},
    DeviceRule{"iPod", "mobile", "Apple", "iPod touch"},
    DeviceRule{"Kindle", "tablet", "Amazon", "Kindle"},
    DeviceRule{"Windows Phone", "mobile", "Microsoft", ""},
};

// Android model codes and the vendor they belong to, by prefix.
constexpr std::array kAndroidVendors{
    Rule{"SM-", "Samsung"},  Rule{"GT-", "Samsung"},  Rule{"SAMSUNG", "Samsung"}, Rule{"Galaxy", "Samsung"},
    Rule{"Pixel", "Google"}, Rule{"Nexus", "Google"}, Rule{"HUAWEI", "Huawei"},   Rule{"Redmi", "Xiaomi"},
    Rule{"Mi ", "Xiaomi"},   Rule{"POCO", "Xiaomi"},  Rule{"ONEPLUS", "OnePlus"}, Rule{"OnePlus", "OnePlus"},
    Rule{"moto", "Motorola"}, Rule{"Moto", "Motorola"}, Rule{"Nokia", "Nokia"},  Rule{"LM-", "LG"},
    Rule{"LG-", "LG"},       Rule{"Xperia", "Sony"},  Rule{"SO-", "Sony"},       Rule{"CPH", "OPPO"},
    Rule{"vivo", "Vivo"},    Rule{"KF", "Amazon"},
};

// Returns the name of the first rule whose token occurs in `ua`, or "" when none does.
std::string first_match(std::string_view ua, const auto& rules) {
  for (const auto& r : rules)
    if (has(ua, r.token)) return std::string(r.name);
  return {};
}

std::string browser_of(std::string_view ua) {
  std::string name = first_match(ua, kBrowsers);
  if (!name.empty()) return name;
  // Reached only when no table rule matched; "; wv)" is the Android WebView marker.
  if (has(ua, "Chrome/")) return has(ua, "; wv)") ? "Chrome WebView" : "Chrome";
  // Both "Version/" and "Safari/" are required; "Mobile" then separates the phone variant.
  if (has(ua, "Version/") && has(ua, "Safari/")) return has(ua, "Mobile") ? "Mobile Safari" : "Safari";
  // An app's embedded view on Apple systems says WebKit and nothing more.
  if (has(ua, "AppleWebKit/") && (has(ua, "iPhone") || has(ua, "iPad"))) return "WebKit";
  return {};
}

// "Linux; Android 14; SM-S918B Build/UP1A" -> "SM-S918B"; the reduced form "Android 10; K"
// names no real model and is left out.
std::string android_model(std::string_view ua) {
  // Matches the first ';'-separated field after "Android…", skipping an optional locale such as
  // "en-us;" and dropping a trailing " Build/…". For example, "Linux; Android 14; SM-S918B
  // Build/UP1A)" captures "SM-S918B". The pattern is static, so it is compiled once.
  static const std::regex pattern(R"(Android[^;)]*;\s*(?:[a-z]{2}[-_][a-zA-Z]{2};\s*)?([^;)]+?)(?:\s+Build/[^;)]*)?\s*[;)])");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(ua.begin(), ua.end(), m, pattern)) return {};
  std::string model = m[1].str();
  // Rejects captures that are not models: one-letter placeholders like "K", "Mobile" or "Tablet"
  // (Firefox writes "Android 14; Mobile; rv:…"), an "rv:" version, and "wv".
  if (model.size() <= 1 || model == "Mobile" || model == "Tablet" || model.starts_with("rv:") || model == "wv")
    return {};
  return model;
}

}  // namespace

ParsedUserAgent parse_user_agent(std::string_view ua) {
  ParsedUserAgent p;
  p.browser = browser_of(ua);
  p.os = first_match(ua, kSystems);
  // The first device token found ends the parse, so an iPad string becomes tablet/Apple/iPad and
  // the Android branch below never runs for it.
  for (const auto& d : kDevices) {
    if (!has(ua, d.token)) continue;
    p.device_type = d.type;
    p.vendor = d.vendor;
    p.model = d.model;
    return p;
  }
  if (p.os == "Android") {
    // Android phones say "Mobile"; tablets leave it out.
    p.device_type = has(ua, "Mobile") ? "mobile" : "tablet";
    p.model = android_model(ua);
    for (const auto& v : kAndroidVendors) {
      // Vendor by model prefix: "SM-S918B" gives Samsung. An unmatched or empty model leaves the
      // vendor empty.
      if (p.model.starts_with(v.token)) {
        p.vendor = v.name;
        break;
      }
    }
  } else if (has(ua, "Mobile") && has(ua, "Firefox/") && !has(ua, "Windows") && !has(ua, "Macintosh")) {
    p.device_type = "mobile";  // Firefox OS and the like
  }
  return p;
}

DeviceDescription describe_device(const std::optional<std::string>& user_agent) {
  if (!user_agent || user_agent->empty()) return {"Unknown Device", "unknown", "Unknown Browser", "Unknown OS"};
  const ParsedUserAgent p = parse_user_agent(*user_agent);
  DeviceDescription d;
  // Console, smarttv and wearable become "unknown"; for example, a PlayStation 5 string gives type
  // "unknown" and name "Sony PlayStation 5".
  if (p.device_type == "mobile" || p.device_type == "tablet") d.device_type = p.device_type;
  else if (p.device_type.empty() || p.device_type == "desktop") d.device_type = "desktop";
  else d.device_type = "unknown";
  // Both vendor and model are required, so a "SMART-TV" match (no vendor) is named after its
  // system instead.
  if (!p.vendor.empty() && !p.model.empty()) d.device_name = p.vendor + " " + p.model;
  else if (!p.os.empty()) d.device_name = p.os;
  else d.device_name = "Unknown Device";
  d.browser = p.browser.empty() ? "Unknown Browser" : p.browser;
  d.os = p.os.empty() ? "Unknown OS" : p.os;
  return d;
}

}  // namespace brindle::accounts
