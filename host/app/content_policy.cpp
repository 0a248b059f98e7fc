/*
 * Builds the Content-Security-Policy text for the pages from this run's configuration.
 * policy_sources_from_config reads each configured service address and passes it to add_service,
 * which keeps it only when is_service_base accepts it and origin_of can rebuild a plain origin
 * from it. The kept origins go into a PolicySources without duplicates. content_security_policy
 * then writes the caller's own sources and those origins into fixed directive text. origin_of
 * parses with libcurl's URL API and accepts only http, https, ws and wss origins made of host-name
 * characters and a numeric port.
 */
#include "app/content_policy.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "gitlinks/git_link.h"
#include "store/ai_client.h"
#include "store/backend_result.h"
#include "store/web_address.h"

namespace brindle::host {

namespace {

// Lets unique_ptr release a libcurl URL handle with curl_url_cleanup on every return path of
// origin_of.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

// Returns an empty string when libcurl reports an error or the part is absent, so a URL without a
// port yields "" and the origin gets no ":port". The text is copied into the std::string before
// curl_free releases it.
std::string url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return {};
  const std::unique_ptr<char, TextDeleter> text(raw);
  return text.get();
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void add_unique(std::vector<std::string>& list, std::string value) {
  // A linear search keeps each origin once, for example when the AI base address shares the
  // backend's origin.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// A configured service address joins the policy only when it is one the core would call.
void add_service(PolicySources& sources, std::string_view address, const char* what, bool media = false) {
  // An unset service is skipped silently; only a non-empty address that fails the checks produces
  // a warning.
  if (address.empty()) return;
  const auto origin = is_service_base(address) ? origin_of(address) : std::nullopt;
  if (!origin) {
    spdlog::warn("[Policy] the {} address is left out of the pages' policy: not an acceptable service address", what);
    return;
  }
  add_unique(sources.connect, *origin);
  if (media) add_unique(sources.media, *origin);
}

}  // namespace

std::optional<std::string> origin_of(std::string_view address) {
  // Addresses longer than 2048 characters are refused before parsing.
  if (address.empty() || address.size() > 2048) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string copy(address);
  // Non-http schemes are parsed as given; nothing is guessed for a bare "host/path".
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  const std::string scheme = lower(url_part(url.get(), CURLUPART_SCHEME));
  // The scheme is compared after lowercasing, so "HTTPS" passes.
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return std::nullopt;
  const std::string host = lower(url_part(url.get(), CURLUPART_HOST));
  const std::string port = url_part(url.get(), CURLUPART_PORT);
  if (host.empty()) return std::nullopt;
  // Host names, IPv4 and bracketed IPv6 addresses only: nothing that could end a source
  // expression or a directive (";", ",", quotes, blanks).
  const bool plain_host = std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  const bool plain_port = std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!plain_host || !plain_port || port.size() > 5) return std::nullopt;
  // Only scheme, host and port survive; the path, query, fragment and user info are dropped.
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

PolicySources policy_sources_from_config() {
  PolicySources sources;
  const store::ClientOptions backend = store::client_options_from_config("web");
  add_service(sources, backend.url, "backend", /*media=*/true);
  // Realtime changes travel on the backend's WebSocket, at the same host with the ws form of its scheme.
  if (auto origin = is_service_base(backend.url) ? origin_of(backend.url) : std::nullopt) {
    add_unique(sources.connect, (origin->rfind("https://", 0) == 0 ? "wss://" + origin->substr(8) : "ws://" + origin->substr(7)));
  }
  add_service(sources, store::ai_options_from_config(backend).base_url, "AI endpoints");
  // Only a variable that is set and non-empty is considered.
  if (const char* transcribe = std::getenv("BRINDLE_TRANSCRIBE_URL"); transcribe && *transcribe)
    add_service(sources, transcribe, "speech-to-text");
  const gitlinks::GitServices git = gitlinks::git_services_from_env();
  add_service(sources, git.github_api, "GitHub API");
  add_service(sources, git.gitlab_api, "GitLab API");
  return sources;
}

std::string content_security_policy(const PolicySources& sources, const std::vector<std::string>& own) {
  auto list = [](std::string head, const std::vector<std::string>& items) {
    for (const auto& item : items) head += " " + item;
    return head;
  };
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https:; "
         "font-src 'self' data:; " +
         list("media-src 'self' blob: data:", sources.media) + "; " +
         list(list("connect-src 'self'", own), sources.connect) + "; " +
         "worker-src 'self'; "
         "manifest-src 'self'; "
         "object-src 'none'; "
         "base-uri 'none'; "
         "form-action 'self'; "
         "frame-ancestors 'none'";
}

}  // namespace brindle::host
