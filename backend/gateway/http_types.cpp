#include "http_types.h"

namespace brindle::gateway {

std::string Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Request::param(const std::string& name) const {
  for (const auto& [k, v] : query)
    if (k == name) return v;
  return std::nullopt;
}

Response Response::json(int status, const nlohmann::json& body) {
  Response r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Response Response::redirect(const std::string& location) {
  Response r;
  r.status = 303;
  r.content_type = "text/plain; charset=utf-8";
  r.headers.emplace_back("Location", location);
  return r;
}

ApiError rest_error(int status, const std::string& code, const std::string& message, const nlohmann::json& details,
                    const nlohmann::json& hint) {
  return ApiError(status, {{"code", code}, {"message", message}, {"details", details}, {"hint", hint}});
}

ApiError auth_error(int status, const std::string& error_code, const std::string& message) {
  return ApiError(status, {{"code", status}, {"error_code", error_code}, {"msg", message}});
}

ApiError storage_error(int status, const std::string& error, const std::string& message) {
  return ApiError(status, {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

nlohmann::json parse_json_body(const std::string& body, ApiError (*make)(int, const std::string&)) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    throw make(400, std::string("Malformed JSON body: ") + e.what());
  }
}

std::string percent_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace brindle::gateway
