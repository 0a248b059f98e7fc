// AiClient: calls to the AI endpoints under /api/ (writing help, task assistance, transcription,
// embeddings, semantic search, usage). Requests go to the web deployment's address
// ($BRINDLE_AI_URL, else the build-time web address, else the backend's) and carry the session as
// "Authorization: Bearer"; bodies are JSON.
//
// Every call gives an AiResult: the JSON data of a success, or the kind of failure with the status
// and the body's own error text (`error`, else `message`) for the caller's toast:
//   401 -> kUnauthorized (no valid session, or an invalid AI key)
//   429 -> kRateLimited
//   any other status, no answer, or a body that is not JSON -> kFailed.
// Background callers (embedding trigger and processing) use fire_and_forget, which ignores every
// failure. Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "store/backend_result.h"
#include "store/http_client.h"

namespace brindle::store {

struct AiOptions {
  std::string base_url;  // no trailing slash
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

// $BRINDLE_AI_URL when set and not empty, else `web_url` (the build-time web deployment address,
// BRINDLE_WEB_URL) when not empty, else the backend's address. No trailing "/".
AiOptions ai_options_from_config(const ClientOptions& backend, std::string_view web_url);
// The same with the web deployment address of the build settings.
AiOptions ai_options_from_config(const ClientOptions& backend);

enum class AiFailure { kNone, kUnauthorized, kRateLimited, kFailed };

struct AiResult {
  int status = 0;                 // 0 when no answer came
  nlohmann::json data = nullptr;  // the parsed body of a success
  AiFailure failure = AiFailure::kNone;
  std::string error;              // the body's `error` (else `message`) text; empty when it has none
  bool json_body = false;         // an answer came and its body was JSON (whatever the status)

  bool ok() const { return failure == AiFailure::kNone; }
  // The text to show: the body's own, else `fallback`.
  std::string message_or(const std::string& fallback) const { return error.empty() ? fallback : error; }
};

class AiClient {
 public:
  AiClient(AiOptions options, HttpTransport& transport, std::function<std::string()> access_token);

  // POST with a JSON body (a null body sends none: the bodiless POSTs of embedding processing).
  boost::asio::awaitable<AiResult> post(const std::string& path, const nlohmann::json& body);
  boost::asio::awaitable<AiResult> get(const std::string& path);
  // POST of a multipart form with the recording in the field "audio", file name "audio.webm".
  boost::asio::awaitable<AiResult> post_audio(const std::string& path, std::string audio, const std::string& mime_type);
  // Starts a POST whose outcome nobody waits for; failures are ignored.
  void fire_and_forget(boost::asio::io_context& io, const std::string& path, nlohmann::json body);

  // True for a path this client will send: "/api/..." without "..", backslashes or control
  // characters (a path built from input cannot leave the AI endpoints).
  static bool valid_path(const std::string& path);
  // Maps an answer to a result (see the header comment).
  static AiResult result_from_response(const HttpResponse& response);

 private:
  boost::asio::awaitable<AiResult> send(HttpRequest request, const std::string& path);
  AiOptions options_;
  HttpTransport& transport_;
  std::function<std::string()> access_token_;
};

}  // namespace brindle::store
