/*
 * Implements the lookups and builders declared for requests, responses and the three error-body
 * shapes, plus text helpers for client input: percent-encoding, a UTF-8 well-formedness check and
 * a nesting-depth scan meant to run before recursive JSON code.
 */
#include "http_types.h"

namespace brindle::gateway {

std::string Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

// Scans in received order and returns the first match, so "?a=1&a=2" gives "1".
std::optional<std::string> Request::param(const std::string& name) const {
  for (const auto& [k, v] : query)
    if (k == name) return v;
  return std::nullopt;
}

Response Response::json(int status, const nlohmann::json& body) {
  Response r;
  r.status = status;
  // Indent -1 gives compact output, and the replace handler swaps invalid UTF-8 inside strings for
  // U+FFFD instead of throwing.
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
  // Unreserved characters pass through; every other byte, each byte of a multi-byte character
  // included, becomes %XX in upper-case hex: a space gives "%20", "é" (C3 A9) gives "%C3%A9".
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

bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range allowed for the second byte: C0, C1 and F5 up
    // are refused, E0 and F0 narrow it to exclude overlong forms, ED to exclude surrogates, F4 to
    // stop at U+10FFFF; so ED A0 80 fails the second-byte test.
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (int k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

bool json_depth_within(const std::string& text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  // Brackets inside strings are not counted, and a backslash skips the next character so an
  // escaped quote does not end the string; with max_depth 1, {"a":[1]} fails at the '['. The text
  // is not otherwise validated.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace brindle::gateway
