// GitMetadata: what a task's linked Git item looks like (title, state, labels, people, dates),
// read from the service's public REST interface and kept for an hour in the local table
// `github_metadata_cache` (one entry per link text, never synchronised).
//
// A preview never throws and never waits longer than one request's timeout:
//   - an unrecognised link answers "invalid";
//   - an entry fetched less than an hour ago answers "loaded" from the cache, without a request;
//   - otherwise one request; its success replaces the entry and answers "loaded";
//   - no network (the web view reports none, or the request got no answer) answers the entry
//     however old ("loaded", stale), else "unavailable" with the rebuilt address, for a plain link;
//   - an answered refusal (403, 404, 429, 5xx, a body that is not the item) answers "failed" and
//     caches nothing. A rate limit (429, or 403 with no requests remaining) also holds back further
//     requests to that service until the limit's reset (at most an hour), which answer "failed"
//     at once, so a page full of cards does not keep hitting a limit it has reached.
// Texts from the service are passed on as plain data; addresses shown as images are kept only when
// they are https, and label colours only when they are six hex digits.
//
// Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "gitlinks/git_link.h"
#include "store/database.h"
#include "store/http_client.h"
#include "store/moment.h"
#include "store/write_path.h"

namespace brindle::gitlinks {

using Json = nlohmann::json;

struct GitMetadataOptions {
  GitServices services;                                       // hosts and API bases
  std::chrono::milliseconds cache_for{3'600'000};             // an entry's useful age
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};  // one request
  std::function<Moment()> now = [] {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  };
};

// Why a fetch gave nothing.
enum class FetchFailure { kNone, kUnrecognised, kNoNetwork, kRateLimited, kRefused };

struct FetchResult {
  std::optional<Json> metadata;  // the Git metadata (see git_metadata.cpp's mapping)
  FetchFailure failure = FetchFailure::kNone;
  int status = 0;
};

class GitMetadata {
 public:
  GitMetadata(store::HttpTransport& transport, store::BrindleDB& db, store::OnlineState& online,
              GitMetadataOptions options = {});

  const GitServices& services() const { return options_.services; }

  // The link's parts and rebuilt address: {valid, platform?, resourceType?, link?}.
  Json recognise(const std::string& url) const;

  // One request to the service, no cache. Never throws.
  boost::asio::awaitable<FetchResult> fetch_metadata(std::string url);

  // {state: "loaded"|"invalid"|"failed"|"unavailable", metadata|null, link|null, cached, stale,
  //  reason: null|"rate_limited"|"refused"|"offline"} (see the header comment). Never throws.
  boost::asio::awaitable<Json> preview(std::string url);

  // Maps a service's answer body into the Git metadata; nullopt when it is not an item.
  static std::optional<Json> map_answer(const GitLink& link, const std::string& url, const std::string& web_url,
                                        const Json& body);

 private:
  std::optional<Json> cached(const std::string& url);
  void store_entry(const std::string& url, const Json& metadata);
  void note_rate_limit(const std::string& platform, const store::HttpResponse& response);

  store::HttpTransport& transport_;
  store::BrindleDB& db_;
  store::OnlineState& online_;
  GitMetadataOptions options_;
  std::map<std::string, Moment> held_until_;  // platform -> end of its rate limit
};

}  // namespace brindle::gitlinks
