/*
 * Fetches a linked Git item's metadata from its service and answers preview cards from a local
 * cache table. preview parses the link and returns a fresh cache entry when there is one.
 * Otherwise it calls fetch_metadata, which checks the online state and any per-platform rate-limit
 * hold before making one request. map_answer turns the service's JSON into one shape shared by
 * both services, which store_entry writes and the cached-entry reader reads back. The only mutable
 * state is held_until_, the per-platform time until which requests stay held back after a rate
 * limit.
 */
#include "gitlinks/git_metadata.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <regex>

#include "store/uuid.h"

namespace brindle::gitlinks {

namespace asio = boost::asio;

namespace {

// Gives an empty string when j is not an object or the key is missing or not a string.
std::string text(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Missing keys and non-object input both give null, so later type checks see a uniform null.
Json value_or_null(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? Json(nullptr) : *it;
}

// An avatar is drawn as an image by the page: only an https address is kept.
std::string image_address(const std::string& address) {
  // rfind(…, 0) == 0 tests for the prefix. Any space, quote, angle bracket or backslash also
  // blanks the address.
  return address.rfind("https://", 0) == 0 && address.find_first_of(" \"'<>\\") == std::string::npos ? address
                                                                                                         : std::string();
}

Json person(const Json& j, const char* name_key) {
  if (!j.is_object()) return nullptr;
  // The name key differs by service: "login" on GitHub, "username" on GitLab.
  return {{"username", text(j, name_key)}, {"avatarUrl", image_address(text(j, "avatar_url"))}};
}

Json people(const Json& list, const char* name_key) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const auto& p : list)
    if (p.is_object()) out.push_back(person(p, name_key));
  return out;
}

Json labels_of(const Json& list) {
  static const std::regex hex6("^[0-9A-Fa-f]{6}$");
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const auto& l : list) {
    Json label = Json::object();
    // GitLab lists labels as bare name strings. These keep only a name.
    if (l.is_string()) {
      label["name"] = l;
    } else if (l.is_object() && l.contains("name") && l["name"].is_string()) {
      label["name"] = l["name"];
      const std::string color = text(l, "color");
      // Label objects need a string name. A colour is kept only as six hex digits, for example
      // "d73a4a".
      if (std::regex_match(color, hex6)) label["color"] = color;
    } else {
      continue;
    }
    out.push_back(std::move(label));
  }
  return out;
}

Json bool_or_null(const Json& j, const char* key) {
  Json v = value_or_null(j, key);
  return v.is_boolean() ? v : Json(nullptr);
}

// Only a rate limit and no network have their own reasons. Every other value is reported as
// "refused".
const char* failure_reason(FetchFailure f) {
  switch (f) {
    case FetchFailure::kRateLimited: return "rate_limited";
    case FetchFailure::kNoNetwork: return "offline";
    case FetchFailure::kNone:
    case FetchFailure::kUnrecognised:
    case FetchFailure::kRefused: break;
  }
  return "refused";
}

Json answer(const char* state, Json metadata, Json link, bool cached, bool stale, Json reason) {
  return {{"state", state}, {"metadata", std::move(metadata)}, {"link", std::move(link)},
          {"cached", cached}, {"stale", stale}, {"reason", std::move(reason)}};
}

}  // namespace

GitMetadata::GitMetadata(store::HttpTransport& transport, store::BrindleDB& db, store::OnlineState& online,
                         GitMetadataOptions options)
    : transport_(transport), db_(db), online_(online), options_(std::move(options)) {}

Json GitMetadata::recognise(const std::string& url) const {
  auto link = parse_git_url(url, options_.services);
  if (!link) return {{"valid", false}};
  return {{"valid", true}, {"platform", link->platform}, {"resourceType", link->resource_type},
          {"link", link->web_url(options_.services)}};
}

std::optional<Json> GitMetadata::map_answer(const GitLink& link, const std::string& url, const std::string& web_url,
                                            const Json& body) {
  // A body without a string title is not taken as an item. This also catches the discarded value a
  // failed parse gives.
  if (!body.is_object() || !body.contains("title") || !body["title"].is_string()) return std::nullopt;
  const bool github = link.platform == "github";
  Json m = {{"url", url},
            {"link", web_url},
            {"platform", link.platform},
            {"resourceType", link.resource_type},
            {"title", body["title"]},
            {"status", text(body, "state")},
            {"state", text(body, "state")},
            {"labels", labels_of(value_or_null(body, "labels"))},
            {"author", person(value_or_null(body, github ? "user" : "author"), github ? "login" : "username")},
            {"assignees", people(value_or_null(body, "assignees"), github ? "login" : "username")},
            {"createdAt", text(body, "created_at")},
            {"updatedAt", text(body, "updated_at")}};
  Json extra = Json::object();
  if (github) {
    extra["number"] = link.number;
    extra["body"] = text(body, "body");
    if (link.resource_type == "pull_request") {
      extra["merged"] = bool_or_null(body, "merged");
      extra["draft"] = bool_or_null(body, "draft");
      // merged_at is passed on only as a string, so a missing value and a JSON null both become
      // null.
      extra["mergedAt"] = body.contains("merged_at") && body["merged_at"].is_string() ? body["merged_at"] : Json(nullptr);
    }
  } else {
    extra["iid"] = link.number;
    extra["description"] = text(body, "description");
    if (link.resource_type == "merge_request") {
      extra["draft"] = bool_or_null(body, "draft");
      extra["mergedAt"] = body.contains("merged_at") && body["merged_at"].is_string() ? body["merged_at"] : Json(nullptr);
    }
  }
  m["metadata"] = std::move(extra);
  return m;
}

asio::awaitable<FetchResult> GitMetadata::fetch_metadata(std::string url) {
  FetchResult out;
  auto link = parse_git_url(url, options_.services);
  if (!link) {
    out.failure = FetchFailure::kUnrecognised;
    co_return out;
  }
  // The checks run in order: the link, the online state, the hold, then the request. Only a link
  // that passes all three costs a request.
  if (!online_.is_online()) {
    out.failure = FetchFailure::kNoNetwork;
    co_return out;
  }
  if (auto held = held_until_.find(link->platform); held != held_until_.end()) {
    // A hold that is still running answers at once without a request. An expired hold is erased,
    // so the next request goes out.
    if (options_.now() < held->second) {
      out.failure = FetchFailure::kRateLimited;
      co_return out;
    }
    held_until_.erase(held);
  }
  store::HttpRequest req;
  req.url = link->api_url(options_.services);
  req.headers = {{"Accept", link->accept()}, {"User-Agent", "Brindle"}};
  req.timeout = options_.timeout;
  store::HttpResponse res;
  try {
    // A thrown transport error is recorded as a network error, which keeps this coroutine from
    // throwing.
    res = co_await store::fetch(transport_, std::move(req));
  } catch (const std::exception& e) {
    res.network_error = e.what();
  }
  out.status = res.status;
  // A response the transport did not get an answer for counts as no network, which lets preview
  // fall back to a stale entry.
  if (!res.answered()) {
    out.failure = FetchFailure::kNoNetwork;
    co_return out;
  }
  // A 403 counts as a rate limit only when x-ratelimit-remaining is exactly "0". Any other 403 is
  // a refusal.
  const bool limited = res.status == 429 || (res.status == 403 && res.header("x-ratelimit-remaining") == "0");
  if (limited) {
    note_rate_limit(link->platform, res);
    out.failure = FetchFailure::kRateLimited;
    co_return out;
  }
  if (!res.success()) {
    out.failure = FetchFailure::kRefused;
    co_return out;
  }
  // With exceptions disabled, a malformed body parses to a discarded value instead of throwing.
  Json body = Json::parse(res.body, nullptr, false);
  out.metadata = map_answer(*link, url, link->web_url(options_.services), body);
  if (!out.metadata) out.failure = FetchFailure::kRefused;
  co_return out;
}

void GitMetadata::note_rate_limit(const std::string& platform, const store::HttpResponse& response) {
  using namespace std::chrono;
  const Moment now = options_.now();
  // A limit answer with no usable header holds requests back for 60 seconds.
  milliseconds hold = seconds(60);
  auto number = [](const std::string& s) -> std::optional<long long> {
    // Accepts only plain digits, up to 12 of them. An HTTP-date retry-after is therefore skipped
    // and the next header is tried.
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(s);
  };
  if (auto after = number(response.header("retry-after"))) {
    hold = seconds(*after);
  } else if (auto reset = number(response.header("x-ratelimit-reset"))) {
    // The reset header is read as epoch seconds. A reset 30 s ahead gives 30000 ms; one 30 s in
    // the past gives -30000 ms, which the clamp raises to 1 s.
    hold = duration_cast<milliseconds>(seconds(*reset) - now.time_since_epoch());
  } else if (auto reset2 = number(response.header("ratelimit-reset"))) {
    hold = duration_cast<milliseconds>(seconds(*reset2) - now.time_since_epoch());
  }
  // Whichever header was used, the hold stays between 1 second and 1 hour.
  hold = std::clamp<milliseconds>(hold, seconds(1), hours(1));
  held_until_[platform] = now + hold;
  spdlog::warn("[GitLinks] {} rate limit reached; requests held for {} s", platform, hold.count() / 1000);
}

std::optional<Json> GitMetadata::cached(const std::string& url) {
  // The lookup uses the exact link text, so two spellings of one item get separate entries.
  auto entry = db_.github_metadata_cache.first(store::Query::where("url").equals(url));
  if (!entry) return std::nullopt;
  return entry;
}

void GitMetadata::store_entry(const std::string& url, const Json& m) {
  const std::string now = format_iso8601(options_.now());
  // Each store gets a fresh id, and fetched_at is the moment used to judge the entry's age.
  Json entry = {{"id", store::new_uuid_v4()},
                {"url", url},
                {"platform", m["platform"]},
                {"resource_type", m["resourceType"]},
                {"title", m["title"]},
                {"status", m["status"]},
                {"state", m["state"]},
                {"labels", m["labels"]},
                {"author", m["author"]},
                {"assignees", m["assignees"]},
                {"created_at_source", m["createdAt"]},
                {"updated_at_source", m["updatedAt"]},
                {"metadata", m["metadata"]},
                {"fetched_at", now},
                {"created_at", now},
                {"updated_at", now}};
  // The delete and the insert share one transaction, so a failure leaves the old entry in place
  // instead of none.
  db_.transaction([&] {
    db_.github_metadata_cache.remove_where(store::Query::where("url").equals(url));
    db_.github_metadata_cache.add(entry);
  });
}

asio::awaitable<Json> GitMetadata::preview(std::string url) {
  try {
    auto link = parse_git_url(url, options_.services);
    if (!link) co_return answer("invalid", nullptr, nullptr, false, false, nullptr);
    const std::string web = link->web_url(options_.services);
    auto entry = cached(url);
    auto from_entry = [&](const Json& e) {
      // Rebuilds the preview shape from a stored entry. It falls back to the link's own parts or
      // to empty values when a field is missing.
      return Json{{"url", url},
                  {"link", web},
                  {"platform", e.value("platform", link->platform)},
                  {"resourceType", e.value("resource_type", link->resource_type)},
                  {"title", value_or_null(e, "title")},
                  {"status", value_or_null(e, "status")},
                  {"state", value_or_null(e, "state")},
                  {"labels", e.value("labels", Json::array())},
                  {"author", value_or_null(e, "author")},
                  {"assignees", e.value("assignees", Json::array())},
                  {"createdAt", value_or_null(e, "created_at_source")},
                  {"updatedAt", value_or_null(e, "updated_at_source")},
                  {"metadata", e.value("metadata", Json::object())}};
    };
    if (entry) {
      auto fetched = parse_iso8601(text(*entry, "fetched_at"));
      const auto now = options_.now();
      // An entry counts as fresh only when it is younger than cache_for and not dated in the
      // future. With one hour: fetched 10:00, now 10:30 answers from the cache; now 11:00 or
      // later, or a clock set back before 10:00, makes a new request.
      if (fetched && now - *fetched < options_.cache_for && *fetched <= now)
        co_return answer("loaded", from_entry(*entry), web, true, false, nullptr);
    }
    FetchResult r = co_await fetch_metadata(url);
    if (r.metadata) {
      // A failed cache write is logged, and the freshly fetched metadata is still returned.
      try {
        store_entry(url, *r.metadata);
      } catch (const std::exception& e) {
        spdlog::warn("[GitLinks] the metadata could not be cached: {}", e.what());
      }
      co_return answer("loaded", *r.metadata, web, false, false, nullptr);
    }
    if (r.failure == FetchFailure::kNoNetwork) {
      // With no network, a cached entry of any age is returned and marked stale.
      if (entry) co_return answer("loaded", from_entry(*entry), web, true, true, "offline");
      co_return answer("unavailable", nullptr, web, false, false, "offline");
    }
    co_return answer("failed", nullptr, web, false, false, failure_reason(r.failure));
  } catch (const std::exception& e) {
    spdlog::warn("[GitLinks] preview failed: {}", e.what());
  }
  // Reached only when an exception escaped the steps above. The state "error" carries no link.
  co_return answer("error", nullptr, nullptr, false, false, nullptr);
}

}  // namespace brindle::gitlinks
