// Git item links: which texts name a GitHub issue or pull request, or a GitLab issue or merge
// request, and where that item's metadata and web page are.
//
// A task's link is text the user typed, shown later as a live link and used to build a request
// to a service. Recognition is therefore strict: only `https://` on the configured web host
// itself (no user part, no port, no look-alike such as "github.com.evil.example"), with owner,
// repository, namespace and project made of safe characters only (letters, digits, ".", "_",
// "-"; never a segment of dots alone), and the item number in decimal digits. What follows the
// number may only be a further path, a query or a fragment (".../pull/7/files" is the pull
// request). Whatever is recognised is rebuilt from its parts: the address a page opens and the
// request sent are never the typed text itself.
//
// Pure functions and plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle::gitlinks {

// Where the two services live. Web hosts are bare lower-case host names; API bases are absolute
// addresses without a trailing "/". Defaults are the public services.
struct GitServices {
  std::string github_host = "github.com";
  std::string github_api = "https://api.github.com";
  std::string gitlab_host = "gitlab.com";
  std::string gitlab_api = "https://gitlab.com";
};

// The defaults, overridden by $BRINDLE_GITHUB_HOST, $BRINDLE_GITHUB_API_URL, $BRINDLE_GITLAB_HOST
// and $BRINDLE_GITLAB_API_URL when set and acceptable: a host is a plain DNS name; an API base is
// `https://...`, or `http://` on a loopback address only (a local stand-in for tests). A value
// that is not acceptable is ignored (and logged), never half-used.
GitServices git_services_from_env();

// True for an API base as git_services_from_env accepts it.
bool acceptable_api_base(std::string_view base);

struct GitLink {
  std::string platform;       // "github" or "gitlab"
  std::string resource_type;  // "issue", "pull_request" or "merge_request"
  // GitHub: owner and repo. GitLab: namespace (owner) and project (repo).
  std::string owner;
  std::string repo;
  std::int64_t number = 0;  // GitHub number, GitLab iid

  // The item's web page, rebuilt from the parts on the configured host.
  std::string web_url(const GitServices& services) const;
  // The REST request's absolute address on the configured API base.
  std::string api_url(const GitServices& services) const;
  // The Accept header of that request.
  std::string accept() const;
  // GitLab's "namespace/project".
  std::string project_path() const { return owner + "/" + repo; }
};

// The recognised link, or nullopt (see the header comment).
std::optional<GitLink> parse_git_url(std::string_view url, const GitServices& services);

inline bool is_valid_git_url(std::string_view url, const GitServices& services) {
  return parse_git_url(url, services).has_value();
}

}  // namespace brindle::gitlinks
