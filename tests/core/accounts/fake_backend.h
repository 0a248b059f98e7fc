// A small stand-in for the hosted backend behind the HTTP transport seam: the REST subset the
// accounts subsystem speaks (insert, equality-filtered select and update, single rows, rpc) and
// the auth service's current user. It answers like the real services (PGRST116 for a missing
// single row, 42501 for a refused write) and can be switched off to act as an unreachable backend.
// Core-thread tests only.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/http_client.h"

namespace brindle::accounts::testing {

using Json = nlohmann::json;

// Answers each request inside start, calling done before start returns. Every request is also
// recorded for later counting.
class FakeBackend final : public store::HttpTransport {
 public:
  static constexpr const char* kUrl = "http://backend.test";
  static constexpr const char* kAccessToken = "access-token-of-the-test-user";

  bool down = false;                     // every request fails as a network error
  std::set<std::string> refused_tables;  // inserts and updates answer 403 / 42501
  Json suspicion_flags = Json::array();  // what detect_suspicious_login answers
  Json user = nullptr;                   // the user GET /auth/v1/user returns for kAccessToken
  // Rows per table name, created empty on first use by answer's tables[table]; tests seed and
  // inspect them directly.
  std::map<std::string, std::vector<Json>> tables;
  // Every request is appended before down is checked, so count also sees requests that failed.
  std::vector<store::HttpRequest> requests;

  void start(store::HttpRequest request, Completion done) override;

  // Requests whose URL contains `fragment` (e.g. "/rest/v1/profiles", "/rpc/").
  std::size_t count(const std::string& fragment) const;

 private:
  store::HttpResponse answer(const store::HttpRequest& request);
};


namespace fake_detail {

// Decodes %XX pairs and turns + into a space. A % with fewer than two characters after it is
// copied unchanged, so "a%2Bb+c" gives "a+b c".
inline std::string url_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// A null body leaves the response body empty, which is how the 201 and 204 answers without a
// representation are sent.
inline store::HttpResponse reply(int status, const Json& body) {
  store::HttpResponse r;
  r.status = status;
  r.headers["content-type"] = "application/json";
  if (!body.is_null()) r.body = body.dump();
  return r;
}

inline std::string header(const store::HttpRequest& req, const std::string& name) {
  for (const auto& h : req.headers)
    if (h.first == name) return h.second;
  return {};
}

// Filter values arrive as text, so a string column compares by its content and any other value by
// its JSON dump: the number 4 matches "4" and true matches "true".
inline bool text_equals(const Json& value, const std::string& text) {
  if (value.is_string()) return value.get<std::string>() == text;
  return value.dump() == text;
}

}  // namespace fake_detail

using namespace fake_detail;

inline std::size_t FakeBackend::count(const std::string& fragment) const {
  std::size_t n = 0;
  for (const auto& r : requests) n += r.url.find(fragment) != std::string::npos;
  return n;
}

inline void FakeBackend::start(store::HttpRequest request, Completion done) {
  requests.push_back(request);
  if (down) {
    store::HttpResponse r;
    r.network_error = "Couldn't connect to server";
    done(std::move(r));
    return;
  }
  done(answer(request));
}

inline store::HttpResponse FakeBackend::answer(const store::HttpRequest& req) {
  // The path and query are taken from what follows the kUrl prefix.
  std::string rest = req.url.substr(std::string(kUrl).size());
  std::string query;
  if (auto q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  // Only the exact bearer token kAccessToken counts as signed in; the anon key or any other token
  // does not.
  const bool signed_in = header(req, "Authorization") == std::string("Bearer ") + kAccessToken;

  if (rest == "/auth/v1/user") {
    if (!signed_in || user.is_null()) return reply(401, {{"error_code", "bad_jwt"}, {"msg", "invalid JWT"}});
    return reply(200, user);
  }
  // Only detect_suspicious_login exists, answering suspicion_flags; any other function name gets
  // the PGRST202 404.
  if (rest.starts_with("/rest/v1/rpc/")) {
    if (rest == "/rest/v1/rpc/detect_suspicious_login") return reply(200, suspicion_flags);
    return reply(404, {{"code", "PGRST202"}, {"message", "no such function"}});
  }
  if (!rest.starts_with("/rest/v1/")) return reply(404, {{"message", "not found"}});
  const std::string table = rest.substr(std::string("/rest/v1/").size());

  // Equality filters: column=eq.value
  std::vector<std::pair<std::string, std::string>> filters;
  std::size_t pos = 0;
  // Splits the query on & and keeps only the column=eq.value parts. For example,
  // id=eq.5f0c&select=* gives the single filter id → 5f0c.
  while (pos <= query.size() && !query.empty()) {
    const auto amp = query.find('&', pos);
    const std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    const auto eq = part.find('=');
    if (eq != std::string::npos) {
      const std::string key = url_decode(part.substr(0, eq)), value = url_decode(part.substr(eq + 1));
      if (value.starts_with("eq.")) filters.emplace_back(key, value.substr(3));
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  // A row that lacks a filtered column never matches; with no filters every row matches.
  auto matches = [&](const Json& row) {
    for (const auto& [column, value] : filters)
      if (!row.contains(column) || !text_equals(row[column], value)) return false;
    return true;
  };
  const bool single = header(req, "Accept") == "application/vnd.pgrst.object+json";
  const bool returning = header(req, "Prefer").find("return=representation") != std::string::npos;
  const Json refused = {{"code", "42501"}, {"message", "new row violates row-level security policy"}};
  auto& rows = tables[table];

  if (req.method == "GET") {
    Json found = Json::array();
    for (const auto& row : rows)
      if (matches(row)) found.push_back(row);
    if (!single) return reply(200, found);
    // A single-object read needs exactly one match; zero or several give 406 with PGRST116.
    if (found.size() != 1)
      return reply(406, {{"code", "PGRST116"}, {"message", "JSON object requested, multiple (or no) rows returned"}});
    return reply(200, found[0]);
  }
  if (req.method == "POST") {
    // A write needs the signed-in token as well as a table that is not refused, so a signed-out
    // insert also gets the 42501 answer.
    if (refused_tables.contains(table) || !signed_in) return reply(403, refused);
    Json body = Json::parse(req.body);
    Json written = Json::array();
    // The body may be one object or an array. Each row gets created_at when it is missing or null,
    // and an id row-N taken from the table's size, so two rows inserted into an empty table become
    // row-1 and row-2.
    for (Json row : body.is_array() ? body : Json::array({body})) {
      if (!row.contains("created_at") || row["created_at"].is_null()) row["created_at"] = "2026-03-15T09:00:00.000Z";
      if (!row.contains("id")) row["id"] = "row-" + std::to_string(rows.size() + 1);
      rows.push_back(row);
      written.push_back(row);
    }
    // Without return=representation the answer is 201 with no body. With it, a single-object
    // request gets the first written row.
    if (!returning) return reply(201, nullptr);
    return reply(201, single ? written[0] : written);
  }
  if (req.method == "PATCH") {
    if (refused_tables.contains(table) || !signed_in) return reply(403, refused);
    const Json changes = Json::parse(req.body);
    // Merges the changes into every matching row and answers 204 even when no row matched.
    for (auto& row : rows)
      if (matches(row)) row.update(changes);
    return reply(204, nullptr);
  }
  // Methods other than GET, POST and PATCH get 405.
  return reply(405, {{"message", "method not allowed"}});
}

}  // namespace brindle::accounts::testing
