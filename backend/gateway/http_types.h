// Transport-neutral request and response records that handlers work on, and the error type a
// handler throws to answer with a JSON error body. Handlers run on worker threads.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindle::gateway {

struct Request {
  std::string method;  // upper case: GET, POST, ...
  std::string path;    // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in the order received
  std::map<std::string, std::string> headers;               // names in lower case
  std::string body;
  bool peer_is_loopback = false;  // the connection comes from this machine

  // Empty when absent.
  std::string header(const std::string& lower_name) const;
  std::optional<std::string> param(const std::string& name) const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool head_only = false;  // HEAD: send headers and no body

  static Response json(int status, const nlohmann::json& body);
  static Response redirect(const std::string& location);
};

// Thrown by handlers; the server turns it into `status` with `body` as JSON.
struct ApiError : std::exception {
  int status;
  nlohmann::json body;
  ApiError(int s, nlohmann::json b) : status(s), body(std::move(b)) {}
  const char* what() const noexcept override { return "api error"; }
};

// PostgREST-shaped error: {code, message, details, hint}.
ApiError rest_error(int status, const std::string& code, const std::string& message,
                    const nlohmann::json& details = nullptr, const nlohmann::json& hint = nullptr);
// GoTrue-shaped error: {code, error_code, msg}.
ApiError auth_error(int status, const std::string& error_code, const std::string& message);
// Storage-shaped error: {statusCode, error, message}.
ApiError storage_error(int status, const std::string& error, const std::string& message);

// Parses a JSON body; malformed JSON becomes a 400 ApiError built by `make` from a message.
nlohmann::json parse_json_body(const std::string& body, ApiError (*make)(int, const std::string&));

std::string percent_encode(const std::string& s);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool valid_utf8(const std::string& s);

// Whether the JSON text nests arrays and objects at most `max_depth` deep. Linear and without
// recursion, so it can run before a parser or serialiser that recurses.
bool json_depth_within(const std::string& text, int max_depth);

}  // namespace brindle::gateway
