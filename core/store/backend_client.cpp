/*
 * Builds and sends the REST, database-function and storage requests to the hosted backend.
 * TableQuery gathers query parameters, Prefer items, a method and a body through chained calls,
 * and execute() turns them into one HttpRequest that it hands to BackendClient::send. send and
 * upload put the shared base headers, with the current access token, in front of the request's own
 * headers and apply the timeout. The transport's answer then passes through counted(), which
 * tallies unanswered requests before mapping the response to a BackendResult. The realtime client
 * is created on first use and is given fresh tokens through the auth state callback.
 */
#include "store/backend_client.h"

#include "store/realtime_client.h"

namespace brindle::store {

namespace asio = boost::asio;

// --- TableQuery ---

std::string TableQuery::value_text(const Json& value) {
  // Strings go in raw, without JSON quotes, so eq("title", "a b") yields "eq.a b". Other values
  // use their JSON text, e.g. true gives "true" and 3 gives "3".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  return value.dump();
}

std::string TableQuery::quote_value(const Json& value) {
  std::string text = value_text(value), out = "\"";
  for (char c : text) {
    // Escaping quote and backslash keeps a value inside its quotes in an or_ or in list. For
    // example, a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TableQuery& TableQuery::filter(const std::string& column, const std::string& op, const Json& value) {
  params_.emplace_back(column, op + "." + value_text(value));
  return *this;
}

TableQuery& TableQuery::is(const std::string& column, const Json& value) {
  params_.emplace_back(column, "is." + (value.is_null() ? std::string("null") : value_text(value)));
  return *this;
}

TableQuery& TableQuery::in(const std::string& column, const std::vector<Json>& values) {
  std::string list;
  // Every value is quoted, so a comma inside a value cannot split the list: {"a,b", 2} gives
  // in.("a,b","2").
  for (const auto& v : values) list += (list.empty() ? "" : ",") + quote_value(v);
  params_.emplace_back(column, "in.(" + list + ")");
  return *this;
}

TableQuery& TableQuery::or_(const std::string& expression) {
  params_.emplace_back("or", "(" + expression + ")");
  return *this;
}

TableQuery& TableQuery::order(const std::string& column, bool ascending) {
  const std::string item = column + (ascending ? ".asc" : ".desc");
  // Later order() calls extend the single "order" parameter instead of adding another.
  // order("changed_at").order("id") gives order=changed_at.asc,id.asc, with call order as sort
  // priority.
  for (auto& [k, v] : params_)
    if (k == "order") {
      v += "," + item;
      return *this;
    }
  params_.emplace_back("order", item);
  return *this;
}

TableQuery& TableQuery::limit(long long n) {
  params_.emplace_back("limit", std::to_string(n));
  return *this;
}

TableQuery& TableQuery::single() {
  single_ = true;
  return *this;
}

// The switch to return=representation only touches Prefer items already present. A select() placed
// before insert/update/upsert/remove leaves the later return=minimal as it is.
TableQuery& TableQuery::select(std::string columns) {
  params_.emplace_back("select", std::move(columns));
  // After a write, select() asks for the written rows back, with these columns.
  for (auto& p : prefer_)
    if (p == "return=minimal") p = "return=representation";
  return *this;
}

// The request only becomes HEAD if no write has changed the method from GET. After a write,
// count=exact is sent along with the write.
TableQuery& TableQuery::count_only() {
  head_ = true;
  prefer_.push_back("count=exact");
  return *this;
}

TableQuery& TableQuery::with_count() {
  prefer_.push_back("count=exact");
  return *this;
}

TableQuery& TableQuery::insert(Json rows, bool returning) {
  method_ = "POST";
  body_ = std::move(rows);
  prefer_.push_back(returning ? "return=representation" : "return=minimal");
  return *this;
}

TableQuery& TableQuery::update(Json changes, bool returning) {
  method_ = "PATCH";
  body_ = std::move(changes);
  prefer_.push_back(returning ? "return=representation" : "return=minimal");
  return *this;
}

TableQuery& TableQuery::upsert(Json rows, std::string on_conflict, bool returning) {
  method_ = "POST";
  body_ = std::move(rows);
  params_.emplace_back("on_conflict", std::move(on_conflict));
  prefer_.push_back("resolution=merge-duplicates");
  prefer_.push_back(returning ? "return=representation" : "return=minimal");
  return *this;
}

TableQuery& TableQuery::remove(bool returning) {
  method_ = "DELETE";
  prefer_.push_back(returning ? "return=representation" : "return=minimal");
  return *this;
}

asio::awaitable<BackendResult> TableQuery::execute() {
  HttpRequest req;
  // HEAD asks for no rows, so the count comes only from the Content-Range header.
  req.method = head_ && method_ == "GET" ? "HEAD" : method_;
  std::string query;
  // Parameters go out in the order they were added, with each key and value percent-encoded. Two
  // filters on one column become two repeated keys.
  for (const auto& [k, v] : params_) query += (query.empty() ? "?" : "&") + url_encode(k) + "=" + url_encode(v);
  req.url = client_.options().url + "/rest/v1/" + url_encode(table_) + query;
  if (!prefer_.empty()) {
    std::string p;
    for (const auto& item : prefer_) p += (p.empty() ? "" : ",") + item;
    req.headers.emplace_back("Prefer", p);
  }
  if (single_) req.headers.emplace_back("Accept", "application/vnd.pgrst.object+json");
  // A null body (reads, remove) sends no body at all, so send() adds no Content-Type.
  if (!body_.is_null()) req.body = body_.dump();
  co_return co_await client_.send(std::move(req));
}

// --- BackendClient ---

BackendClient::BackendClient(asio::io_context& io, ClientOptions options, HttpTransport& transport, Settings& settings,
                             AuthOptions auth_options)
    : io_(io),
      options_(std::move(options)),
      transport_(transport),
      auth_(io, options_, transport, settings, std::move(auth_options)) {}

BackendClient::~BackendClient() = default;

RealtimeClient& BackendClient::realtime() {
  if (!realtime_) {
    // The token provider captures this client. That is sound because realtime_ is owned here and
    // is destroyed with it.
    realtime_ = std::make_unique<RealtimeClient>(io_, options_, [this] { return auth_.access_token(); });
    // A fresh token must reach the open channels, or they stop receiving when the old one expires.
    auth_.on_state_change([this](const std::string& event, const Json&) {
      if (realtime_ && (event == "TOKEN_REFRESHED" || event == "SIGNED_IN" || event == "SIGNED_OUT"))
        realtime_->set_access_token(auth_.access_token());
    });
  }
  return *realtime_;
}

asio::awaitable<BackendResult> BackendClient::send(HttpRequest request) {
  // The base headers come first and the request's own are appended after them, not merged. A
  // header name set in both places is therefore sent twice.
  auto headers = base_headers(options_, auth_.access_token());
  if (!request.body.empty()) headers.emplace_back("Content-Type", "application/json");
  for (auto& h : request.headers) headers.push_back(std::move(h));
  request.headers = std::move(headers);
  request.timeout = options_.timeout;
  auto res = co_await fetch(transport_, std::move(request));
  co_return counted(res);
}

asio::awaitable<BackendResult> BackendClient::rpc(const std::string& name, Json args) {
  HttpRequest req;
  req.method = "POST";
  req.url = options_.url + "/rest/v1/rpc/" + url_encode(name);
  // The default arguments dump as "{}", so a call with no arguments still carries a body and gets
  // the JSON Content-Type.
  req.body = args.dump();
  co_return co_await send(std::move(req));
}

std::string encode_object_path(const std::string& path) {
  std::string out, segment;
  // i runs up to path.size() inclusive so the last segment is flushed. Each segment goes through
  // url_encode while the slashes between segments stay literal.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      out += (out.empty() ? "" : "/") + url_encode(segment);
      segment.clear();
    } else {
      segment += path[i];
    }
  }
  return out;
}

asio::awaitable<BackendResult> BackendClient::upload(const std::string& bucket, const std::string& path, std::string bytes,
                                                     const std::string& content_type) {
  // An object name never climbs out of its bucket, whatever the caller was given.
  bool bad = path.empty() || bucket.empty() || bucket.find('/') != std::string::npos || path.front() == '/';
  std::string segment;
  // This check stops at the first bad segment. Empty segments (from "a//b" or a trailing slash),
  // "." and ".." are refused, so "x/../y" never reaches the network.
  for (std::size_t i = 0; i <= path.size() && !bad; ++i) {
    if (i == path.size() || path[i] == '/') {
      bad = segment.empty() || segment == "." || segment == "..";
      segment.clear();
    } else {
      segment += path[i];
    }
  }
  // The rejection is built here with status 400 and goes through no transport, so it does not
  // count toward unanswered().
  if (bad) {
    BackendResult r;
    r.error = BackendError{400, "InvalidKey", "Invalid object name"};
    co_return r;
  }
  HttpRequest req;
  req.method = "POST";
  req.url = options_.url + "/storage/v1/object/" + url_encode(bucket) + "/" + encode_object_path(path);
  req.headers.emplace_back("Content-Type", content_type.empty() ? "application/octet-stream" : content_type);
  req.headers.emplace_back("x-upsert", "false");
  // Headers are assembled here instead of in send(), so the caller's content type is the only
  // Content-Type on the upload.
  auto headers = base_headers(options_, auth_.access_token());
  for (auto& h : req.headers) headers.push_back(std::move(h));
  req.headers = std::move(headers);
  req.body = std::move(bytes);
  req.timeout = options_.timeout;
  auto res = co_await fetch(transport_, std::move(req));
  co_return counted(res);
}

BackendResult BackendClient::counted(const HttpResponse& response) {
  // Only missing answers and gateway statuses count. A backend's own refusal, such as 409 or 500,
  // leaves the tally unchanged.
  if (!response.answered() || response.status == 502 || response.status == 503 || response.status == 504) ++unanswered_;
  return result_from_response(response);
}

std::string BackendClient::public_url(const std::string& bucket, const std::string& path) const {
  // The URL uses the same path encoding as upload(), so an uploaded bucket/path maps to the same
  // address here.
  return options_.url + "/storage/v1/object/public/" + url_encode(bucket) + "/" + encode_object_path(path);
}

}  // namespace brindle::store
