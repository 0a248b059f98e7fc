/*
 * Picks the speech-to-text engine from the environment and turns an endpoint's answer into a
 * TranscribeResult. EndpointSpeechToText posts the audio to /api/ai/transcribe through an
 * AiClient. OutsideSpeechToText builds its own AiClient on another base address with a fixed key
 * and delegates to an EndpointSpeechToText over it, so both engines read answers the same way.
 */
#include "voice/speech_to_text.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "store/web_address.h"

namespace brindle::voice {

namespace asio = boost::asio;
using Json = nlohmann::json;

asio::awaitable<TranscribeResult> EndpointSpeechToText::transcribe(std::string audio, std::string mime_type) {
  TranscribeResult out;
  // A refused request copies the client's error text into the result; an answer without a string
  // "text" yields a result with neither a transcript nor an error.
  store::AiResult r = co_await ai_.post_audio("/api/ai/transcribe", std::move(audio), mime_type);
  if (!r.ok()) {
    out.error = r.error;
    co_return out;
  }
  if (!r.data.is_object() || !r.data.contains("text") || !r.data["text"].is_string()) co_return out;
  Transcript t;
  t.text = r.data["text"].get<std::string>();
  // Segments and language are optional: when absent or of the wrong type, the Transcript keeps its
  // empty array and empty string.
  if (r.data.contains("segments") && r.data["segments"].is_array()) t.segments = r.data["segments"];
  if (r.data.contains("language") && r.data["language"].is_string()) t.language = r.data["language"].get<std::string>();
  out.transcript = std::move(t);
  co_return out;
}

namespace {

// The same interface served elsewhere, with its own key instead of the user's session.
class OutsideSpeechToText final : public SpeechToText {
 public:
  OutsideSpeechToText(std::string base, store::HttpTransport& transport, std::string key)
      : ai_({std::move(base)}, transport, [key = std::move(key)] { return key; }), endpoint_(ai_) {}
  asio::awaitable<TranscribeResult> transcribe(std::string audio, std::string mime_type) override {
    co_return co_await endpoint_.transcribe(std::move(audio), std::move(mime_type));
  }

 private:
  store::AiClient ai_;
  EndpointSpeechToText endpoint_;
};

}  // namespace

std::unique_ptr<SpeechToText> speech_to_text_from_env(store::AiClient& ai, store::HttpTransport& transport) {
  const char* url = std::getenv("BRINDLE_TRANSCRIBE_URL");
  if (url && *url) {
    std::string base(url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (is_service_base(base)) {
      const char* key = std::getenv("BRINDLE_TRANSCRIBE_KEY");
      spdlog::info("[Voice] transcription by the service at {}", base);
      // An unset key becomes the empty string.
      return std::make_unique<OutsideSpeechToText>(base, transport, key ? key : "");
    }
    // A base rejected by is_service_base is ignored with a warning, and the default endpoint is
    // used.
    spdlog::warn("[Voice] ignoring BRINDLE_TRANSCRIBE_URL: only https, or http on this machine, is accepted");
  }
  return std::make_unique<EndpointSpeechToText>(ai);
}

}  // namespace brindle::voice
