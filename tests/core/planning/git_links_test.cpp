// Linked Git items: which typed links are recognised, and the metadata read from a local stand-in
// for the GitHub and GitLab REST interfaces, with its one-hour cache and its failures.
#include "gitlinks/git_link.h"
#include "gitlinks/git_metadata.h"
#include "store/database.h"
#include "store/moment.h"
#include "store/uuid.h"
#include "store/store_test_util.h"
#include "sync/sync_harness.h"

#include <atomic>

namespace brindle::sync_testing {
namespace {

using gitlinks::GitMetadata;
using gitlinks::GitServices;

// GitHub issue answer with markup in the title, a label color that is not hex, a label with no
// color, and an assignee avatar with a javascript scheme. The reading test expects the unsafe
// color and avatar dropped and the title kept as text.
const char* kIssue = R"J({"title":"Crash <b>on</b> start","state":"open","number":7,"body":"Steps",
  "labels":[{"name":"bug","color":"d73a4a"},{"name":"x","color":"red;background:url(x)"},{"name":"ui","color":"00ff00"},{"name":"p1"}],
  "user":{"login":"octo","avatar_url":"https://avatars.example/u/1"},
  "assignees":[{"login":"ann","avatar_url":"javascript:alert(1)"}],
  "created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-03T03:04:05Z"})J";
// A merged GitHub pull request, used to check the merged fields and the canonical link.
const char* kPull = R"J({"title":"Add feature","state":"closed","merged":true,"draft":false,"merged_at":"2026-02-01T00:00:00Z",
  "labels":[],"user":{"login":"octo","avatar_url":"https://avatars.example/u/1"},"assignees":[],
  "created_at":"2026-01-02T03:04:05Z","updated_at":"2026-02-01T00:00:00Z"})J";
// GitLab merge request: labels come as plain strings, and the author sits under username rather
// than login.
const char* kMergeRequest = R"J({"title":"Refactor","state":"opened","iid":3,"description":"d","draft":true,"merged_at":null,
  "labels":["backend","needs review"],"author":{"username":"gl","avatar_url":"https://gitlab.example/a.png"},
  "assignees":[],"created_at":"2026-03-01T00:00:00Z","updated_at":"2026-03-02T00:00:00Z"})J";

// Opens a database in a temporary directory and points both services' API bases at the local
// TinyServer. The clock is driven by now_.
class GitLinksTest : public ::testing::Test {
 protected:
  GitLinksTest() {
    db_ = store::BrindleDB::open(dir_ / "brindle.db");
    services_.github_api = server_.url();
    services_.gitlab_api = server_.url();
  }

  // Builds a fresh GitMetadata over the same database, so a cache entry outlives the instance that
  // wrote it. An optional GitHub base overrides the server address. The now lambda reads now_ on
  // each call, so tests move time by changing now_.
  std::unique_ptr<GitMetadata> metadata(std::string github_api = "") {
    gitlinks::GitMetadataOptions o;
    o.services = services_;
    if (!github_api.empty()) o.services.github_api = github_api;
    o.now = [this] { return now_; };
    return std::make_unique<GitMetadata>(curl_, *db_, online_, o);
  }
  // Counts every request the server has seen, across all GitMetadata instances made in the test.
  std::size_t requests() { return server_.seen().size(); }

  // Any value other than 200 makes the handler answer every request with that status and a JSON
  // message.
  std::atomic<int> status_{200};
  // Answers four known targets: issue 8 returns a JSON array instead of an item, and anything else
  // gets a 404. The second lambda adds Retry-After on 429, and X-RateLimit-Remaining 0 on 403 when
  // limited_403_ is set.
  TinyServer server_{
      [this](const TinyServer::Seen& s) -> std::pair<int, std::string> {
        if (status_ != 200) return {status_.load(), R"({"message":"no"})"};
        if (s.target == "/repos/octo/app/issues/7") return {200, kIssue};
        if (s.target == "/repos/octo/app/pulls/12") return {200, kPull};
        if (s.target == "/api/v4/projects/group%2Fproject/merge_requests/3") return {200, kMergeRequest};
        if (s.target == "/repos/octo/app/issues/8") return {200, R"(["not an item"])"};
        return {404, R"({"message":"Not Found"})"};
      },
      [this](const TinyServer::Seen&) {
        std::vector<std::pair<std::string, std::string>> h;
        // The 120-second wait is what the hold test later passes with 121 seconds.
        if (status_ == 429) h.emplace_back("Retry-After", "120");
        if (status_ == 403 && limited_403_) h.emplace_back("X-RateLimit-Remaining", "0");
        return h;
      }};
  bool limited_403_ = false;
  store::testing::TempDir dir_;
  std::unique_ptr<store::BrindleDB> db_;
  GitServices services_;
  store::OnlineState online_;
  store::CurlTransport curl_;
  // A fixed start time keeps cache ages exact.
  Moment now_ = *parse_iso8601("2026-12-17T10:00:00.000Z");
  asio::io_context io_;
};

// Only https links on the exact host are recognised, with no user part or port, one item path and
// plain characters in every part. A recognised link is rebuilt without trailing path, query or
// fragment, and with a lowercased host.
TEST(GitLinkRecognition, OnlyHttpsItemLinksOnTheExactHostWithSafeParts) {
  GitServices s;
  struct Case {
    const char* url;
    const char* platform;  // "" = not recognised
    const char* type;
    const char* rebuilt;
  };
  const Case cases[] = {
      {"https://github.com/octo/app/issues/7", "github", "issue", "https://github.com/octo/app/issues/7"},
      {"https://github.com/octo/app/pull/12", "github", "pull_request", "https://github.com/octo/app/pull/12"},
      {"https://github.com/octo/app/pull/12/files", "github", "pull_request", "https://github.com/octo/app/pull/12"},
      {"https://GitHub.com/octo/my.app_x-1/issues/7?x=1#issuecomment-3", "github", "issue",
       "https://github.com/octo/my.app_x-1/issues/7"},
      {"https://gitlab.com/group/project/-/issues/4", "gitlab", "issue", "https://gitlab.com/group/project/-/issues/4"},
      {"https://gitlab.com/group/project/-/merge_requests/3/diffs", "gitlab", "merge_request",
       "https://gitlab.com/group/project/-/merge_requests/3"},
      // Schemes other than https, and no scheme at all.
      {"http://github.com/octo/app/issues/7", "", "", ""},
      {"javascript://github.com/octo/app/issues/7", "", "", ""},
      {"javascript:alert(1)//https://github.com/octo/app/issues/7", "", "", ""},
      {"github.com/octo/app/issues/7", "", "", ""},
      {" https://github.com/octo/app/issues/7", "", "", ""},
      // Look-alike hosts, a user part, a port.
      {"https://github.com.evil.example/octo/app/issues/7", "", "", ""},
      {"https://evil.example/github.com/octo/app/issues/7", "", "", ""},
      {"https://notgithub.com/octo/app/issues/7", "", "", ""},
      {"https://github.com@evil.example/octo/app/issues/7", "", "", ""},
      {"https://evil.example@github.com/octo/app/issues/7", "", "", ""},
      {"https://github.com:8443/octo/app/issues/7", "", "", ""},
      {"https://gitlab.com.evil.example/group/project/-/issues/4", "", "", ""},
      // Paths that are not one item.
      {"https://github.com/octo/app/issues", "", "", ""},
      {"https://github.com/octo/app/issues/7abc", "", "", ""},
      {"https://github.com/octo/app/commits/7", "", "", ""},
      {"https://github.com/octo/issues/7", "", "", ""},
      {"https://github.com//app/issues/7", "", "", ""},
      {"https://github.com/../app/issues/7", "", "", ""},
      {"https://github.com/octo/../issues/7", "", "", ""},
      {"https://gitlab.com/group/sub/project/-/issues/4", "", "", ""},
      {"https://gitlab.com/group/project/issues/4", "", "", ""},
      // Encoded or unsafe characters in the parts.
      {"https://github.com/oc%74o/app/issues/7", "", "", ""},
      {"https://github.com/octo%2F..%2Fx/app/issues/7", "", "", ""},
      {"https://github.com/oc\"to/app/issues/7", "", "", ""},
      {"https://github.com/octo/app/issues/7\n", "", "", ""},
      {"https://github.com/octo/ap p/issues/7", "", "", ""},
      {"https://github.com/octo/app/issues/%37", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto link = gitlinks::parse_git_url(c.url, s);
    // The link must be recognised exactly when the case names a platform.
    ASSERT_EQ(link.has_value(), *c.platform != '\0');
    if (!link) continue;
    EXPECT_EQ(link->platform, c.platform);
    EXPECT_EQ(link->resource_type, c.type);
    // web_url rebuilds the link from the parsed parts alone, so suffixes such as /files and query
    // strings do not survive.
    EXPECT_EQ(link->web_url(s), c.rebuilt);
  }
  // A self-hosted GitLab is recognised on its own host only.
  GitServices own;
  // Setting gitlab_host replaces the public GitLab host instead of adding to it.
  own.gitlab_host = "git.example.org";
  EXPECT_TRUE(gitlinks::is_valid_git_url("https://git.example.org/team/repo/-/issues/1", own));
  EXPECT_FALSE(gitlinks::is_valid_git_url("https://gitlab.com/team/repo/-/issues/1", own));
}

// Bases must be https, or http on a loopback address. From the environment, a trailing slash is
// trimmed and hosts are lowercased, while an unsafe base or a host carrying a path falls back to
// the default.
TEST(GitLinkRecognition, ServiceAddressesFromTheEnvironmentMustBeSafe) {
  struct Case {
    const char* value;
    bool accepted;
  };
  const Case cases[] = {{"https://api.github.com", true},       {"https://ghe.example.org/api/v3", true},
                        {"http://127.0.0.1:8080", true},        {"http://localhost:9", true},
                        {"http://[::1]:9/base", true},          {"http://api.github.com", false},
                        {"http://127.0.0.1.evil.example", false}, {"ftp://127.0.0.1", false},
                        {"https://", false},                    {"https://a b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(gitlinks::acceptable_api_base(c.value), c.accepted);
  }
  ::setenv("BRINDLE_GITHUB_API_URL", "http://127.0.0.1:4000/", 1);
  ::setenv("BRINDLE_GITLAB_API_URL", "http://gitlab.evil.example", 1);
  ::setenv("BRINDLE_GITLAB_HOST", "Git.Example.org", 1);
  ::setenv("BRINDLE_GITHUB_HOST", "github.com/evil", 1);
  // The variables are read at this call, so they are unset right after to keep other tests
  // unaffected.
  auto s = gitlinks::git_services_from_env();
  ::unsetenv("BRINDLE_GITHUB_API_URL");
  ::unsetenv("BRINDLE_GITLAB_API_URL");
  ::unsetenv("BRINDLE_GITLAB_HOST");
  ::unsetenv("BRINDLE_GITHUB_HOST");
  EXPECT_EQ(s.github_api, "http://127.0.0.1:4000");
  // The plain-http, non-loopback GitLab base is refused and the public default is used.
  EXPECT_EQ(s.gitlab_api, "https://gitlab.com");
  EXPECT_EQ(s.gitlab_host, "git.example.org");
  // A host with a path part is refused and the default stays.
  EXPECT_EQ(s.github_host, "github.com");
}

TEST_F(GitLinksTest, ReadsEachKindOfItemAndKeepsOnlySafeValues) {
  auto m = metadata();
  auto issue = run(io_, m->preview("https://github.com/octo/app/issues/7"));
  ASSERT_EQ(issue["state"], "loaded") << issue.dump();
  const Json& i = issue["metadata"];
  // Texts are kept as given; rendering them safely is left to whoever displays them.
  EXPECT_EQ(i["title"], "Crash <b>on</b> start") << "texts pass as data, unchanged";
  EXPECT_EQ(i["state"], "open");
  EXPECT_EQ(i["status"], "open");
  EXPECT_EQ(i["platform"], "github");
  EXPECT_EQ(i["resourceType"], "issue");
  EXPECT_EQ(i["link"], "https://github.com/octo/app/issues/7");
  // Label x loses only its unsafe color; p1, which had no color, gets no color key.
  EXPECT_EQ(i["labels"], Json::parse(R"([{"name":"bug","color":"d73a4a"},{"name":"x"},{"name":"ui","color":"00ff00"},{"name":"p1"}])"));
  EXPECT_EQ(i["author"], Json::parse(R"({"username":"octo","avatarUrl":"https://avatars.example/u/1"})"));
  // The javascript-scheme avatar is replaced by an empty string, not dropped.
  EXPECT_EQ(i["assignees"], Json::parse(R"([{"username":"ann","avatarUrl":""}])"));
  EXPECT_EQ(i["createdAt"], "2026-01-02T03:04:05Z");
  // The nested metadata object holds the platform-specific fields.
  EXPECT_EQ(i["metadata"]["number"], 7);
  EXPECT_EQ(i["metadata"]["body"], "Steps");

  auto pull = run(io_, m->preview("https://github.com/octo/app/pull/12/files"));
  ASSERT_EQ(pull["state"], "loaded");
  EXPECT_EQ(pull["metadata"]["state"], "closed");
  EXPECT_EQ(pull["metadata"]["metadata"]["merged"], true);
  EXPECT_EQ(pull["metadata"]["metadata"]["mergedAt"], "2026-02-01T00:00:00Z");
  // The metadata url keeps the link as given, while the top-level link is the canonical form.
  EXPECT_EQ(pull["metadata"]["url"], "https://github.com/octo/app/pull/12/files");
  EXPECT_EQ(pull["link"], "https://github.com/octo/app/pull/12");

  auto mr = run(io_, m->preview("https://gitlab.com/group/project/-/merge_requests/3"));
  ASSERT_EQ(mr["state"], "loaded");
  // GitLab's string labels become objects that carry only a name.
  EXPECT_EQ(mr["metadata"]["labels"], Json::parse(R"([{"name":"backend"},{"name":"needs review"}])"));
  EXPECT_EQ(mr["metadata"]["author"]["username"], "gl");
  EXPECT_EQ(mr["metadata"]["metadata"]["iid"], 3);
  EXPECT_EQ(mr["metadata"]["metadata"]["draft"], true);

  // One request per preview, each with a platform-specific Accept header and no Authorization
  // header.
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].accept, "application/vnd.github.v3+json");
  EXPECT_EQ(seen[1].target, "/repos/octo/app/pulls/12");
  EXPECT_EQ(seen[2].accept, "application/json");
  EXPECT_EQ(seen[0].authorization, "") << "no credentials go to the services";

  // An unrecognised link gives invalid without contacting either service.
  EXPECT_EQ(run(io_, m->preview("https://evil.example/octo/app/issues/7"))["state"], "invalid");
  EXPECT_EQ(requests(), 3u) << "an unrecognised link sends nothing";
}

TEST_F(GitLinksTest, CachesForOneHourThenReadsAgainAndReplacesTheEntry) {
  auto m = metadata();
  const std::string url = "https://github.com/octo/app/issues/7";
  ASSERT_EQ(run(io_, m->preview(url))["cached"], false);
  // At 59 minutes the entry is still within the hour, so no request is sent.
  now_ += std::chrono::minutes(59);
  auto again = run(io_, m->preview(url));
  EXPECT_EQ(again["state"], "loaded");
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(again["metadata"]["title"], "Crash <b>on</b> start");
  EXPECT_EQ(again["metadata"]["labels"][0]["color"], "d73a4a");
  EXPECT_EQ(requests(), 1u) << "within the hour: no request";

  // This brings the total to 61 minutes, past the hour, so the item is read again.
  now_ += std::chrono::minutes(2);
  auto refreshed = run(io_, m->preview(url));
  EXPECT_EQ(refreshed["cached"], false);
  EXPECT_EQ(requests(), 2u);
  // The new read replaces the cached row rather than adding a second one.
  auto entries = db_->github_metadata_cache.query(store::Query::where("url").equals(url));
  ASSERT_EQ(entries.size(), 1u) << "one entry per link";
  EXPECT_EQ(entries[0]["fetched_at"], format_iso8601(now_));
  EXPECT_EQ(entries[0]["resource_type"], "issue");
  EXPECT_EQ(entries[0]["created_at_source"], "2026-01-02T03:04:05Z");
}

TEST_F(GitLinksTest, RefusalsShowTheFailureAndCacheNothing) {
  auto m = metadata();
  // A missing item, and an answer that is no item.
  EXPECT_EQ(run(io_, m->preview("https://github.com/octo/app/issues/404"))["state"], "failed");
  EXPECT_EQ(run(io_, m->preview("https://github.com/octo/app/issues/8"))["state"], "failed");
  struct Case {
    int status;
    bool limited_403;
    const char* reason;
  };
  // A 403 counts as a rate limit only when X-RateLimit-Remaining is 0; otherwise it is refused
  // like 500 and 404. A 429 is always a rate limit.
  const Case cases[] = {{403, false, "refused"}, {500, false, "refused"}, {404, false, "refused"},
                        {403, true, "rate_limited"}, {429, false, "rate_limited"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    status_ = c.status;
    limited_403_ = c.limited_403;
    auto r = run(io_, m->preview("https://github.com/octo/app/issues/7"));
    EXPECT_EQ(r["state"], "failed");
    EXPECT_EQ(r["reason"], c.reason);
    EXPECT_EQ(r["link"], "https://github.com/octo/app/issues/7");
    // Two hours per round pass any hold a 429 sets, so each case starts unblocked.
    now_ += std::chrono::hours(2);  // past any hold
  }
  // No failure, of any kind, writes to the cache.
  EXPECT_EQ(db_->github_metadata_cache.count(), 0u);

  // A rate limit holds the service's requests until it resets; the other service still answers.
  status_ = 429;
  run(io_, m->preview("https://github.com/octo/app/issues/7"));
  const std::size_t sent = requests();
  status_ = 200;
  // The server would now answer 200, but GitHub is still held, so the preview reports rate_limited
  // without sending.
  EXPECT_EQ(run(io_, m->preview("https://github.com/octo/app/pull/12"))["reason"], "rate_limited");
  EXPECT_EQ(requests(), sent) << "held: no request";
  // The hold applies per service: GitLab still loads, though both bases point at the same server.
  EXPECT_EQ(run(io_, m->preview("https://gitlab.com/group/project/-/merge_requests/3"))["state"], "loaded");
  now_ += std::chrono::seconds(121);
  // 121 seconds passes the 120-second Retry-After, so GitHub is asked again.
  EXPECT_EQ(run(io_, m->preview("https://github.com/octo/app/pull/12"))["state"], "loaded");
}

TEST_F(GitLinksTest, WithoutANetworkShowsTheCachedEntryOrThePlainLink) {
  const std::string url = "https://github.com/octo/app/issues/7";
  ASSERT_EQ(run(io_, metadata()->preview(url))["state"], "loaded");
  // Three hours make the cached entry expired.
  now_ += std::chrono::hours(3);
  // The web view reports no network: nothing is sent, the old entry is shown.
  online_.set_online(false);
  // A new instance still finds the entry, because the cache lives in the database.
  auto offline = metadata();
  auto r = run(io_, offline->preview(url));
  EXPECT_EQ(r["state"], "loaded");
  EXPECT_EQ(r["stale"], true);
  EXPECT_EQ(r["metadata"]["title"], "Crash <b>on</b> start");
  auto plain = run(io_, offline->preview("https://github.com/octo/app/pull/12"));
  // With no cached entry, the preview falls back to unavailable with the canonical link.
  EXPECT_EQ(plain["state"], "unavailable");
  EXPECT_EQ(plain["link"], "https://github.com/octo/app/pull/12");
  EXPECT_EQ(requests(), 1u);

  // Online, but the service cannot be reached: the same.
  online_.set_online(true);
  // A loopback http base, which acceptable_api_base allows, where the test expects nothing to
  // answer, so every request fails on the way.
  auto unreachable = metadata("http://127.0.0.1:9");
  EXPECT_EQ(run(io_, unreachable->preview(url))["stale"], true);
  EXPECT_EQ(run(io_, unreachable->preview("https://github.com/octo/app/pull/12"))["state"], "unavailable");
}

}  // namespace
}  // namespace brindle::sync_testing
