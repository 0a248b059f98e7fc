// BackendClient: the one client of the hosted backend (createClient). Table operations in the
// REST service's conventions, database functions (rpc), file storage, the auth client and the
// realtime client, all from one address and public key. Every call gives a BackendResult: data,
// or an error carrying the backend's code ("PGRST116", "23505", ...); a call never throws for a
// network or backend failure (error.network() tells the offline case apart).
//
//   auto r = co_await client.from("tasks_decrypted").select("*").eq("id", id).single().execute();
//   auto r = co_await client.from("tasks").upsert(prepare_for_supabase(task)).execute();
//   auto n = co_await client.from("notes").select("*").eq("user_id", uid).count_only().execute();  // r.count
//
// Requests carry the signed-in user's access token (the public key when signed out) and
// X-Client-Info "brindle-<platform>". Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/auth_client.h"
#include "store/backend_result.h"
#include "store/http_client.h"
#include "store/settings.h"

namespace brindle::store {

class BackendClient;
class RealtimeClient;

// One REST request being built. Filter values are sent as given (text as is, numbers and booleans
// in JSON form); column names and values are URL-encoded, so no input can change the request.
class TableQuery {
 public:
  TableQuery(BackendClient& client, std::string table) : client_(client), table_(std::move(table)) {}

  // The column list ("*", "id,title"). Alone, a read; after insert/update/upsert/remove, the
  // written rows come back as data with these columns.
  TableQuery& select(std::string columns = "*");
  // Asks for the exact count (BackendResult::count) without the rows.
  TableQuery& count_only();
  // Asks for the exact count along with the rows.
  TableQuery& with_count();
  // Writes. `returning` asks for the written rows back as data.
  TableQuery& insert(Json rows, bool returning = false);
  TableQuery& update(Json changes, bool returning = false);
  // Insert or replace by primary key (`on_conflict`: the key's columns, comma-separated).
  TableQuery& upsert(Json rows, std::string on_conflict = "id", bool returning = false);
  TableQuery& remove(bool returning = false);

  // Filters (combined with AND).
  TableQuery& eq(const std::string& column, const Json& value) { return filter(column, "eq", value); }
  TableQuery& neq(const std::string& column, const Json& value) { return filter(column, "neq", value); }
  TableQuery& gt(const std::string& column, const Json& value) { return filter(column, "gt", value); }
  TableQuery& gte(const std::string& column, const Json& value) { return filter(column, "gte", value); }
  TableQuery& lt(const std::string& column, const Json& value) { return filter(column, "lt", value); }
  TableQuery& lte(const std::string& column, const Json& value) { return filter(column, "lte", value); }
  TableQuery& like(const std::string& column, const Json& pattern) { return filter(column, "like", pattern); }
  TableQuery& ilike(const std::string& column, const Json& pattern) { return filter(column, "ilike", pattern); }
  // `is` null / true / false.
  TableQuery& is(const std::string& column, const Json& value);
  TableQuery& in(const std::string& column, const std::vector<Json>& values);
  // The REST service's `or` expression, e.g. "title.ilike.*plan*,status.eq.done". Values inside
  // it must be quoted by the caller with quote_value() when they come from input.
  TableQuery& or_(const std::string& expression);
  TableQuery& order(const std::string& column, bool ascending = true);
  TableQuery& limit(long long n);
  // Exactly one row: data is that row; none or several give the error "PGRST116".
  TableQuery& single();

  boost::asio::awaitable<BackendResult> execute();

  // A value quoted for use inside or_() and in(): "value" with " and \ escaped.
  static std::string quote_value(const Json& value);

 private:
  TableQuery& filter(const std::string& column, const std::string& op, const Json& value);
  static std::string value_text(const Json& value);

  BackendClient& client_;
  std::string table_;
  std::string method_ = "GET";
  std::vector<std::pair<std::string, std::string>> params_;
  std::vector<std::string> prefer_;
  Json body_;
  bool single_ = false;
  bool head_ = false;
};

class BackendClient {
 public:
  BackendClient(boost::asio::io_context& io, ClientOptions options, HttpTransport& transport, Settings& settings,
                AuthOptions auth_options = {});
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  const ClientOptions& options() const { return options_; }
  AuthClient& auth() { return auth_; }
  // The realtime connection, opened on first use.
  RealtimeClient& realtime();

  TableQuery from(std::string table) { return TableQuery(*this, std::move(table)); }
  // Calls the database function `name` with named arguments; data is what it returns.
  boost::asio::awaitable<BackendResult> rpc(const std::string& name, Json args = Json::object());

  // Stores `bytes` as bucket/path without overwriting: an existing object gives an error
  // ("Duplicate", status 409). Data {"Key": "<bucket>/<path>"}.
  boost::asio::awaitable<BackendResult> upload(const std::string& bucket, const std::string& path, std::string bytes,
                                               const std::string& content_type);
  // The object's public address (meaningful for public buckets).
  std::string public_url(const std::string& bucket, const std::string& path) const;

  // Sends a prepared request with the client's headers (used by TableQuery).
  boost::asio::awaitable<BackendResult> send(HttpRequest request);

  // How many requests so far got no answer from the backend itself: no connection, a timeout, or
  // a gateway's 502/503/504. A replay tells by it a refusal from a backend it could not reach.
  std::uint64_t unanswered() const { return unanswered_; }

 private:
  BackendResult counted(const HttpResponse& response);
  boost::asio::io_context& io_;
  ClientOptions options_;
  HttpTransport& transport_;
  AuthClient auth_;
  std::unique_ptr<RealtimeClient> realtime_;
  std::uint64_t unanswered_ = 0;
};

// Percent-encodes each segment of an object path, keeping the slashes.
std::string encode_object_path(const std::string& path);

}  // namespace brindle::store
