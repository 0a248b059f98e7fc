// The AI client against a tiny local endpoint standing in for the web deployment's /api/ paths.
#include "store/ai_client.h"
#include "sync_harness.h"

namespace brindle::sync_testing {
namespace {

using store::AiFailure;

// Fixture whose server answers each listed /api/ path with a fixed status and body, one per
// failure kind; any other path gets 200 and a JSON result. server_ is declared before ai_, which
// takes its url.
class AiClientTest : public ::testing::Test {
 protected:
  TinyServer server_{[](const TinyServer::Seen& s) -> std::pair<int, std::string> {
    if (s.target == "/api/ai/note-command") return {401, R"({"error":"Clé API invalide"})"};
    if (s.target == "/api/ai/generate-subtasks") return {429, R"({"message":"Limite atteinte"})"};
    if (s.target == "/api/ai/prioritize-tasks") return {500, R"({"message":"Le modèle a échoué"})"};
    if (s.target == "/api/ai/voice-analysis") return {502, "<html>bad gateway</html>"};
    if (s.target == "/api/ai/stats") return {200, "not json"};
    return {200, R"({"result":"ok","fromCache":false,"tokensUsed":12})"};
  }};
  asio::io_context io_;
  store::CurlTransport curl_;
  std::string token_ = "session-token";
  // The token is fetched through the lambda at each request, so changing token_ changes the header
  // of later calls.
  store::AiClient ai_{{server_.url()}, curl_, [this] { return token_; }};
};

TEST_F(AiClientTest, MapsEachKindOfAnswer) {
  struct Case {
    const char* path;
    int status;
    AiFailure failure;
    const char* error;
  };
  // The message comes from "error" or "message" in a JSON body; the HTML 502 body gives none, and
  // the 200 with JSON gives kNone.
  const Case cases[] = {
      {"/api/ai/note-command", 401, AiFailure::kUnauthorized, "Clé API invalide"},
      {"/api/ai/generate-subtasks", 429, AiFailure::kRateLimited, "Limite atteinte"},
      {"/api/ai/prioritize-tasks", 500, AiFailure::kFailed, "Le modèle a échoué"},
      {"/api/ai/voice-analysis", 502, AiFailure::kFailed, ""},
      {"/api/ai/suggest-prompts", 200, AiFailure::kNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = run(io_, ai_.post(c.path, {{"prompt", "x"}}));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.error, c.error);
    // message_or gives the server's message when one was read, else the text passed in.
    EXPECT_EQ(r.message_or("Erreur"), *c.error ? c.error : "Erreur");
  }
  auto ok = run(io_, ai_.post("/api/ai/suggest-prompts", {{"task", "t"}}));
  EXPECT_EQ(ok.data["tokensUsed"], 12);

  // A success whose body is not JSON is a failure with the caller's own text.
  auto unreadable = run(io_, ai_.get("/api/ai/stats"));
  EXPECT_EQ(unreadable.failure, AiFailure::kFailed);
  EXPECT_EQ(unreadable.message_or("Impossible de charger"), "Impossible de charger");
}

TEST_F(AiClientTest, SendsTheSessionAndJsonToTheConfiguredAddress) {
  ASSERT_TRUE(run(io_, ai_.post("/api/search/semantic", {{"query", "pain"}})).ok());
  // A null body is sent as an empty body.
  ASSERT_TRUE(run(io_, ai_.post("/api/embeddings/process", nullptr)).ok());
  token_.clear();
  ASSERT_TRUE(run(io_, ai_.get("/api/embeddings/stats")).ok());
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].authorization, "Bearer session-token");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(Json::parse(seen[0].body), (Json{{"query", "pain"}}));
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[2].method, "GET");
  // With an empty token the request carries no Authorization header at all.
  EXPECT_EQ(seen[2].authorization, "") << "signed out: no Authorization header";
}

TEST_F(AiClientTest, UnreachableAndForeignPathsFailWithoutSending) {
  // Nothing answers at this address, so the call fails with status 0, meaning no HTTP answer was
  // read.
  store::AiClient nowhere({"http://127.0.0.1:9"}, curl_, [] { return std::string(); });
  auto r = run(io_, nowhere.post("/api/ai/note-command", {{"x", 1}}));
  EXPECT_EQ(r.failure, AiFailure::kFailed);
  EXPECT_EQ(r.status, 0);

  // Paths outside /api/, climbing out with .., relative, holding a space or starting with // fail
  // valid_path and are refused before any request, so the server sees none.
  for (const char* path : {"/rest/v1/tasks", "/api/../auth/v1/user", "api/ai/x", "/api/ai/x y", "//evil.example/api/"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(store::AiClient::valid_path(path));
    EXPECT_EQ(run(io_, ai_.post(path, {})).failure, AiFailure::kFailed);
  }
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(AiClientTest, TranscriptionGoesAsAFormAndBackgroundCallsIgnoreFailures) {
  // The audio goes as multipart form data, field audio with file name audio.webm, from the type
  // audio/webm.
  ASSERT_TRUE(run(io_, ai_.post_audio("/api/ai/transcribe", std::string("\x1a\x45\xdf\xa3", 4), "audio/webm")).ok());
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].content_type.rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_NE(seen[0].body.find("name=\"audio\"; filename=\"audio.webm\""), std::string::npos);

  // fire_and_forget sends in the background and drops the 401; pump_until waits for the request to
  // arrive, and run_for lets its answer be handled.
  ai_.fire_and_forget(io_, "/api/ai/note-command", {{"x", 1}});  // 401: ignored
  EXPECT_TRUE(pump_until(io_, [&] { return server_.seen().size() == 2; }));
  io_.run_for(std::chrono::milliseconds(200));
}

// The base URL is BRINDLE_AI_URL when set, else the web deployment address, else the backend URL,
// with any trailing slash removed.
TEST(AiOptions, TheWebDeploymentElseTheBackendAndTheEnvironmentOverBoth) {
  store::ClientOptions backend;
  backend.url = "http://backend.example";
  ::unsetenv("BRINDLE_AI_URL");
  EXPECT_EQ(store::ai_options_from_config(backend, "").base_url, "http://backend.example");
  EXPECT_EQ(store::ai_options_from_config(backend, "https://app.example/").base_url, "https://app.example");
  ::setenv("BRINDLE_AI_URL", "http://web.example/", 1);
  EXPECT_EQ(store::ai_options_from_config(backend, "").base_url, "http://web.example");
  EXPECT_EQ(store::ai_options_from_config(backend, "https://app.example").base_url, "http://web.example");
  ::unsetenv("BRINDLE_AI_URL");
}

}  // namespace
}  // namespace brindle::sync_testing
