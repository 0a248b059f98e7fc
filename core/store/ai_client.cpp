/*
 * Builds and sends the requests to the AI endpoints. ai_options_from_config picks the base
 * address. post, get and post_audio each build an HttpRequest and hand it to send, which checks
 * the path, joins it to the base address, adds the timeout and the bearer token, and maps the
 * answer through result_from_response. fire_and_forget spawns a post on the given io_context and
 * drops its outcome.
 */
#include "store/ai_client.h"

#include "brindle_config.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdlib>
#include <random>

namespace brindle::store {

namespace asio = boost::asio;
using Json = nlohmann::json;

AiOptions ai_options_from_config(const ClientOptions& backend, std::string_view web_url) {
  AiOptions o;
  o.base_url = web_url.empty() ? backend.url : std::string(web_url);
  // The environment variable wins over both addresses. Trailing slashes are then stripped, so
  // "host//" becomes "host" and a path beginning with "/api/" joins without a double slash.
  if (const char* v = std::getenv("BRINDLE_AI_URL"); v && *v) o.base_url = v;
  while (!o.base_url.empty() && o.base_url.back() == '/') o.base_url.pop_back();
  return o;
}

AiOptions ai_options_from_config(const ClientOptions& backend) {
  return ai_options_from_config(backend, config::kWebUrl);
}

AiClient::AiClient(AiOptions options, HttpTransport& transport, std::function<std::string()> access_token)
    : options_(std::move(options)), transport_(transport), access_token_(std::move(access_token)) {}

bool AiClient::valid_path(const std::string& path) {
  // rfind with position 0 only tests the prefix.
  if (path.rfind("/api/", 0) != 0) return false;
  // ".." and "//" are looked for only before the query, so a query value may hold them. The
  // character check below still covers the whole string, query included; the 0x21 bound also
  // rejects a space.
  const std::string p = path.substr(0, path.find('?'));
  if (p.find("..") != std::string::npos || p.find("//") != std::string::npos) return false;
  for (unsigned char c : path)
    if (c < 0x21 || c == 0x7f || c == '\\' || c == '#') return false;
  return true;
}

AiResult AiClient::result_from_response(const HttpResponse& response) {
  AiResult r;
  r.status = response.status;
  if (!response.answered()) {
    r.failure = AiFailure::kFailed;
    return r;
  }
  // Parsing without exceptions: a body that is not JSON becomes a discarded value instead of
  // throwing.
  Json body = Json::parse(response.body, nullptr, false);
  r.json_body = !body.is_discarded();
  if (body.is_object()) {
    if (body.contains("error") && body["error"].is_string()) r.error = body["error"].get<std::string>();
    else if (body.contains("message") && body["message"].is_string()) r.error = body["message"].get<std::string>();
  }
  // 401 and 429 are checked before the body, so they win even when the body is not JSON. data is
  // filled only for a 2xx answer whose body parsed.
  if (response.status == 401) r.failure = AiFailure::kUnauthorized;
  else if (response.status == 429) r.failure = AiFailure::kRateLimited;
  else if (!response.success() || body.is_discarded()) r.failure = AiFailure::kFailed;
  else r.data = std::move(body);
  return r;
}

asio::awaitable<AiResult> AiClient::send(HttpRequest request, const std::string& path) {
  if (!valid_path(path)) {
    AiResult r;
    r.failure = AiFailure::kFailed;
    r.error = "Invalid AI endpoint path";
    co_return r;
  }
  request.url = options_.base_url + path;
  request.timeout = options_.timeout;
  // The token is read on every send, so a refreshed session is used at once. An empty token sends
  // no header.
  const std::string token = access_token_ ? access_token_() : std::string();
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  auto res = co_await fetch(transport_, std::move(request));
  co_return result_from_response(res);
}

asio::awaitable<AiResult> AiClient::post(const std::string& path, const Json& body) {
  HttpRequest req;
  req.method = "POST";
  // A null body sends neither a Content-Type nor a body.
  if (!body.is_null()) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body.dump();
  }
  co_return co_await send(std::move(req), path);
}

asio::awaitable<AiResult> AiClient::get(const std::string& path) {
  HttpRequest req;
  req.method = "GET";
  co_return co_await send(std::move(req), path);
}

asio::awaitable<AiResult> AiClient::post_audio(const std::string& path, std::string audio, const std::string& mime_type) {
  std::random_device rd;
  const std::string boundary = "----brindle" + std::to_string(rd()) + std::to_string(rd());
  // An empty type, or one holding CR or LF, falls back to "audio/webm", so the type cannot add
  // header lines to the part.
  std::string type = mime_type.empty() || mime_type.find_first_of("\r\n") != std::string::npos ? "audio/webm" : mime_type;
  HttpRequest req;
  req.method = "POST";
  req.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"audio.webm\"\r\n" +
             "Content-Type: " + type + "\r\n\r\n" + audio + "\r\n--" + boundary + "--\r\n";
  co_return co_await send(std::move(req), path);
}

void AiClient::fire_and_forget(asio::io_context& io, const std::string& path, Json body) {
  // The completion handler takes any exception and discards it.
  asio::co_spawn(
      io,
      [this, path, body = std::move(body)]() -> asio::awaitable<void> { co_await post(path, body); },
      [](std::exception_ptr) {});
}

}  // namespace brindle::store
