/*
 * Recognises typed links to GitHub issues and pull requests and to GitLab issues and merge
 * requests, and rebuilds their web and REST addresses from the parsed parts. git_services_from_env
 * sets the hosts and API bases, checking each environment value before it replaces a default.
 * parse_git_url checks the text, matches the host exactly against the configured one and splits
 * the path with a pattern for that service. It gives a GitLink whose web_url, api_url and accept
 * use those same GitServices.
 */
#include "gitlinks/git_link.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

#include "store/http_client.h"
#include "store/web_address.h"

namespace brindle::gitlinks {

namespace {

// Longer texts are no item link a person typed; they are refused before any pattern runs.
constexpr std::size_t kMaxUrlLength = 2048;

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The prefix must already be lower case, because only the start of s is lowered before the
// comparison.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

// A host name, with an optional port for a self-hosted service.
bool plain_host(const std::string& host) {
  // Labels of letters, digits and inner hyphens, joined by dots, then an optional port of up to
  // five digits. "git.example.org:8443" matches; "-a.org" and "a..org" do not. Upper case never
  // matches, so callers lower the host first.
  static const std::regex re(R"(^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*(:[0-9]{1,5})?$)");
  return host.size() <= 253 && std::regex_match(host, re);
}

// True for "." and "..", which the path patterns would otherwise accept as an owner or a
// repository.
bool dots_only(const std::string& segment) { return segment.find_first_not_of('.') == std::string::npos; }

std::string env_or(const char* name, std::string fallback, bool (*acceptable)(const std::string&)) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  std::string value(v);
  while (!value.empty() && value.back() == '/') value.pop_back();
  if (!acceptable(value)) {
    spdlog::warn("[GitLinks] ignoring {}: not an acceptable value", name);
    return fallback;
  }
  return value;
}

}  // namespace

bool acceptable_api_base(std::string_view base) { return is_service_base(base); }

GitServices git_services_from_env() {
  GitServices s;
  // The unary + turns each capture-less lambda into the plain function pointer that env_or takes.
  auto host_ok = +[](const std::string& h) { return plain_host(lower(h)); };
  auto api_ok = +[](const std::string& b) { return acceptable_api_base(b); };
  // Hosts are lowered both for the check and for the stored value, so "GitHub.Example" is stored
  // as "github.example". API bases keep their case.
  s.github_host = lower(env_or("BRINDLE_GITHUB_HOST", s.github_host, host_ok));
  s.gitlab_host = lower(env_or("BRINDLE_GITLAB_HOST", s.gitlab_host, host_ok));
  s.github_api = env_or("BRINDLE_GITHUB_API_URL", s.github_api, api_ok);
  s.gitlab_api = env_or("BRINDLE_GITLAB_API_URL", s.gitlab_api, api_ok);
  return s;
}

std::optional<GitLink> parse_git_url(std::string_view url, const GitServices& services) {
  // An empty text, or one over 2048 characters, is refused before any scan or pattern.
  if (url.empty() || url.size() > kMaxUrlLength) return std::nullopt;
  // Spaces, control characters and raw non-ASCII bytes have no place in a link to an item.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  if (!starts_with_nocase(url, "https://")) return std::nullopt;
  std::string_view rest = url.substr(8);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = lower(rest.substr(0, slash));
  std::string_view path = rest.substr(slash);
  // The query and fragment are cut off here, so "…/pull/7?x#y" matches like "…/pull/7".
  path = path.substr(0, path.find_first_of("?#"));

  GitLink link;
  std::smatch m;
  // std::smatch keeps iterators into the subject string, so the path is copied into a named string
  // that outlives m.
  const std::string p(path);
  // An empty configured host never matches, which turns that service off.
  if (!services.github_host.empty() && host == services.github_host) {
    // For "/a/b/pull/7/files": m[1]="a", m[2]="b", m[3]="pull", m[4]="7". The trailing "/files" is
    // allowed and ignored.
    static const std::regex re(R"(^/([A-Za-z0-9._-]{1,100})/([A-Za-z0-9._-]{1,100})/(issues|pull)/([0-9]{1,12})(/.*)?$)");
    if (!std::regex_match(p, m, re)) return std::nullopt;
    link.platform = "github";
    link.resource_type = m[3] == "pull" ? "pull_request" : "issue";
  } else if (!services.gitlab_host.empty() && host == services.gitlab_host) {
    static const std::regex re(
        R"(^/([A-Za-z0-9._-]{1,100})/([A-Za-z0-9._-]{1,100})/-/(issues|merge_requests)/([0-9]{1,12})(/.*)?$)");
    if (!std::regex_match(p, m, re)) return std::nullopt;
    link.platform = "gitlab";
    link.resource_type = m[3] == "merge_requests" ? "merge_request" : "issue";
  } else {
    return std::nullopt;
  }
  link.owner = m[1];
  link.repo = m[2];
  if (dots_only(link.owner) || dots_only(link.repo)) return std::nullopt;
  // At most 12 digits, so std::stoll cannot overflow or throw here.
  link.number = std::stoll(m[4]);
  return link;
}

std::string GitLink::web_url(const GitServices& s) const {
  const std::string n = std::to_string(number);
  // Any platform other than "github" takes the GitLab form below.
  if (platform == "github")
    return "https://" + s.github_host + "/" + owner + "/" + repo + (resource_type == "pull_request" ? "/pull/" : "/issues/") + n;
  return "https://" + s.gitlab_host + "/" + owner + "/" + repo +
         (resource_type == "merge_request" ? "/-/merge_requests/" : "/-/issues/") + n;
}

std::string GitLink::api_url(const GitServices& s) const {
  const std::string n = std::to_string(number);
  if (platform == "github")
    return s.github_api + "/repos/" + owner + "/" + repo + (resource_type == "pull_request" ? "/pulls/" : "/issues/") + n;
  // GitLab's REST interface names a project by its URL-encoded "namespace/project" path.
  return s.gitlab_api + "/api/v4/projects/" + store::url_encode(project_path()) +
         (resource_type == "merge_request" ? "/merge_requests/" : "/issues/") + n;
}

std::string GitLink::accept() const {
  return platform == "github" ? "application/vnd.github.v3+json" : "application/json";
}

}  // namespace brindle::gitlinks
