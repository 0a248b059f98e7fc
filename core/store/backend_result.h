// What every call to the hosted backend gives back: data, or an error object carrying the
// backend's own code ("PGRST116" exactly-one-row asked and none or several found, "23505" unique
// value already exists, "invalid_credentials" from the auth service, ...). Also the connection
// settings shared by the REST, auth, storage and realtime clients. Plain values, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/http_client.h"

namespace brindle::store {

using Json = nlohmann::json;

// Where the backend is and how this client introduces itself.
struct ClientOptions {
  std::string url;                // "http://127.0.0.1:54321" (no trailing slash needed)
  std::string anon_key;           // the project's public key
  std::string platform = "desktop";  // "desktop", "static" or "web": X-Client-Info is "brindle-<platform>",
                                     // except on "web", which sends none of its own
  std::chrono::milliseconds timeout{30000};
};

// The build-time address and key (brindle_config.h), overridden by BRINDLE_BACKEND_URL and
// BRINDLE_BACKEND_ANON_KEY when those are set and not empty.
ClientOptions client_options_from_config(std::string platform);

struct BackendError {
  int status = 0;       // HTTP status; 0 when the backend could not be reached
  std::string code;     // the backend's code; "network_error" when it could not be reached
  std::string message;  // never carries a token
  Json details = nullptr;
  Json hint = nullptr;

  // True when no answer came (the offline path applies).
  bool network() const { return status == 0; }
  // {"code", "message", "details", "hint", "status"}
  Json to_json() const;
};

struct BackendResult {
  Json data = nullptr;                  // parsed body (null for an empty body)
  std::optional<BackendError> error;    // set on any failure; data is then null
  std::optional<long long> count;       // the exact count, when one was asked for
  int status = 0;

  bool ok() const { return !error.has_value(); }
};

// Maps an HTTP answer (or its absence) to a result: 2xx gives data, anything else an error whose
// code and message come from the body in whichever shape the backend's services use (REST
// {code,message,details,hint}, auth {error_code,msg}, storage {error,message}).
BackendResult result_from_response(const HttpResponse& response);

// Headers every backend request carries: apikey, X-Client-Info (not on "web"), and the bearer
// token (`bearer`, or the public key when it is empty).
std::vector<std::pair<std::string, std::string>> base_headers(const ClientOptions& options, const std::string& bearer);

}  // namespace brindle::store
