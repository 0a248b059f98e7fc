/*
 * Two address checks. is_web_address refuses blanks and control bytes and requires an http or
 * https prefix, then lets libcurl's URL parser confirm the scheme and a non-empty host.
 * is_service_base adds its own rules on top and calls is_web_address only for https.
 */
#include "store/web_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>

namespace brindle {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

}  // namespace

bool is_web_address(std::string_view text) {
  if (text.empty() || text.size() > 8192) return false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  // The scheme is checked on the text itself too: libcurl would otherwise guess one for "host/path".
  const auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
  };
  const std::string head = lower(text.substr(0, 8));
  if (head.rfind("http://", 0) != 0 && head.rfind("https://", 0) != 0) return false;

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return false;
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, TextDeleter> scheme(raw);
  raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, TextDeleter> host(raw);
  const std::string s = lower(scheme.get());
  return (s == "http" || s == "https") && host && host.get()[0] != '\0';
}

bool is_service_base(std::string_view text) {
  if (text.size() > 2048) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return false;
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.rfind("https://", 0) == 0) return lower.size() > 8 && lower[8] != '/' && is_web_address(text);
  if (lower.rfind("http://", 0) != 0) return false;
  const std::string rest = lower.substr(7);
  static const std::regex loopback(R"(^(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?$)");
  return std::regex_match(rest.substr(0, rest.find('/')), loopback);
}

}  // namespace brindle
