// SpeechToText: the one place the core turns a recording into text. The voice-note store asks it
// and nothing else, so the engine is a matter of configuration:
//   - by default, the AI endpoint `/api/ai/transcribe` of the web deployment (the development
//     backend answers it with its local engine);
//   - with $BRINDLE_TRANSCRIBE_URL, another service speaking the same interface (multipart field
//     "audio", answer {text, segments, language}) at that address, e.g. a speech model run on this
//     machine or a hosted speech-to-text service. Its key, $BRINDLE_TRANSCRIBE_KEY, goes as
//     "Authorization: Bearer" to that service only; the user's session is never sent there.
//
// Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "store/ai_client.h"
#include "store/http_client.h"

namespace brindle::voice {

struct Transcript {
  std::string text;
  nlohmann::json segments = nlohmann::json::array();  // as the engine gives them
  std::string language;
};

struct TranscribeResult {
  std::optional<Transcript> transcript;
  std::string error;  // the engine's own text when it refused; empty otherwise
};

class SpeechToText {
 public:
  virtual ~SpeechToText() = default;
  // Never throws for an engine or network failure: the result carries no transcript instead.
  virtual boost::asio::awaitable<TranscribeResult> transcribe(std::string audio, std::string mime_type) = 0;
};

// An engine behind the `/api/ai/transcribe` interface, reached through `ai`.
class EndpointSpeechToText final : public SpeechToText {
 public:
  explicit EndpointSpeechToText(store::AiClient& ai) : ai_(ai) {}
  boost::asio::awaitable<TranscribeResult> transcribe(std::string audio, std::string mime_type) override;

 private:
  store::AiClient& ai_;
};

// The configured engine (see the header comment). `ai` and `transport` must outlive it.
std::unique_ptr<SpeechToText> speech_to_text_from_env(store::AiClient& ai, store::HttpTransport& transport);

}  // namespace brindle::voice
