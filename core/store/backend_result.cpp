/*
 * Turns configuration and HTTP answers into the values that the backend clients share.
 * client_options_from_config lays environment overrides over the build-time settings.
 * result_from_response maps any HttpResponse, answered or not, to data or a BackendError, and
 * base_headers supplies the identification and authorization headers that every request starts
 * with.
 */
#include "store/backend_result.h"

#include <cstdlib>

#include "brindle_config.h"

namespace brindle::store {

ClientOptions client_options_from_config(std::string platform) {
  ClientOptions o;
  o.url = std::string(config::kBackendUrl);
  o.anon_key = std::string(config::kBackendAnonKey);
  // An empty variable counts as unset, so BRINDLE_BACKEND_URL="" keeps the build-time address.
  if (const char* v = std::getenv("BRINDLE_BACKEND_URL"); v && *v) o.url = v;
  if (const char* v = std::getenv("BRINDLE_BACKEND_ANON_KEY"); v && *v) o.anon_key = v;
  while (!o.url.empty() && o.url.back() == '/') o.url.pop_back();
  o.platform = std::move(platform);
  return o;
}

Json BackendError::to_json() const {
  return {{"code", code}, {"message", message}, {"details", details}, {"hint", hint}, {"status", status}};
}

namespace {

std::string text_field(const Json& body, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    auto it = body.find(n);
    // The first name holding a non-empty string wins. A number or an empty string falls through to
    // the next name.
    if (it != body.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return {};
}

}  // namespace

BackendResult result_from_response(const HttpResponse& response) {
  BackendResult r;
  r.status = response.status;
  if (!response.answered()) {
    r.error = BackendError{0, "network_error", "Network error: " + response.network_error};
    return r;
  }
  // An empty body becomes null data. Parsing without exceptions turns malformed JSON into a
  // discarded value instead of throwing.
  Json body = response.body.empty() ? Json(nullptr) : Json::parse(response.body, nullptr, false);
  if (response.success()) {
    if (body.is_discarded()) {
      r.error = BackendError{response.status, "invalid_response", "The backend answered with a body that is not JSON"};
      return r;
    }
    r.data = std::move(body);
    // Content-Range: "0-9/42" or "*/42" carries the exact count when one was asked for.
    std::string range = response.header("content-range");
    auto slash = range.find('/');
    if (slash != std::string::npos && slash + 1 < range.size() && range[slash + 1] != '*')
      r.count = std::atoll(range.c_str() + slash + 1);
    return r;
  }
  BackendError e;
  e.status = response.status;
  if (body.is_object()) {
    e.code = text_field(body, {"code", "error_code", "error"});
    // A numeric code is used only when no string code was found, e.g. {"code":401} gives "401".
    if (e.code.empty() && body.contains("code") && body["code"].is_number()) e.code = std::to_string(body["code"].get<long long>());
    // Auth answers carry the status as "code" and the real code as "error_code".
    if (body.contains("error_code") && body["error_code"].is_string()) e.code = body["error_code"].get<std::string>();
    e.message = text_field(body, {"message", "msg", "error_description", "error"});
    if (body.contains("details")) e.details = body["details"];
    if (body.contains("hint")) e.hint = body["hint"];
  }
  // A body that is not an object, or lacks the fields, still yields an error. For example, a 500
  // with an HTML page gets code "500" and a status message.
  if (e.code.empty()) e.code = std::to_string(response.status);
  if (e.message.empty()) e.message = "The backend answered with status " + std::to_string(response.status);
  r.error = std::move(e);
  return r;
}

std::vector<std::pair<std::string, std::string>> base_headers(const ClientOptions& options, const std::string& bearer) {
  std::vector<std::pair<std::string, std::string>> h{{"apikey", options.anon_key},
                                                     {"Authorization", "Bearer " + (bearer.empty() ? options.anon_key : bearer)}};
  if (options.platform != "web") h.emplace_back("X-Client-Info", "brindle-" + options.platform);
  return h;
}

}  // namespace brindle::store
