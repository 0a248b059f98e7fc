// The pages' script policy: which origins it names, and what it lets a page do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "app/content_policy.h"

namespace brindle {
namespace {

TEST(ContentPolicy, OriginsAreRebuiltFromTheAddressParts) {
  const std::map<std::string, std::optional<std::string>> cases = {
      {"https://api.github.com", "https://api.github.com"},
      {"https://api.github.com/repos/x?y=1#z", "https://api.github.com"},
      {"HTTPS://GitLab.COM/", "https://gitlab.com"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:54321"},
      {"http://[::1]:8080/api", "http://[::1]:8080"},
      {"wss://realtime.example.com/socket", "wss://realtime.example.com"},
      {"https://user:password@host.example/", "https://host.example"},
      // Nothing that is not a web address, and nothing that could end a directive.
      {"", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"api.github.com", std::nullopt},
      {"https://a.example;script-src *", std::nullopt},
      {"https://a.example 'unsafe-inline'", std::nullopt},
      {"https://a.example,b.example", std::nullopt},
  };
  for (const auto& [address, origin] : cases) EXPECT_EQ(host::origin_of(address), origin) << address;
}

TEST(ContentPolicy, NamesOnlyTheApplicationAndItsServices) {
  const host::PolicySources sources{{"http://127.0.0.1:54321", "ws://127.0.0.1:54321", "https://api.github.com"},
                                    {"http://127.0.0.1:54321"}};
  EXPECT_EQ(host::content_security_policy(sources, {"ws://127.0.0.1:1420"}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
            "font-src 'self' data:; media-src 'self' blob: data: http://127.0.0.1:54321; "
            "connect-src 'self' ws://127.0.0.1:1420 http://127.0.0.1:54321 ws://127.0.0.1:54321 https://api.github.com; "
            "worker-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
            "frame-ancestors 'none'");
}

// Sets environment variables for one test and puts the previous values back.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ContentPolicy, TakesTheServicesFromTheConfiguration) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> connect;
    std::vector<std::string> media;
  };
  const std::vector<Case> cases = {
      {"a local backend that also answers the AI endpoints",
       {{"BRINDLE_BACKEND_URL", "http://127.0.0.1:54321/"},
        {"BRINDLE_AI_URL", std::nullopt},
        {"BRINDLE_TRANSCRIBE_URL", std::nullopt},
        {"BRINDLE_GITHUB_API_URL", std::nullopt},
        {"BRINDLE_GITLAB_API_URL", std::nullopt}},
       {"http://127.0.0.1:54321", "ws://127.0.0.1:54321", "https://api.github.com", "https://gitlab.com"},
       {"http://127.0.0.1:54321"}},
      {"hosted services",
       {{"BRINDLE_BACKEND_URL", "https://project.supabase.example"},
        {"BRINDLE_AI_URL", "https://app.example/"},
        {"BRINDLE_TRANSCRIBE_URL", "https://speech.example/v1"},
        {"BRINDLE_GITHUB_API_URL", "http://127.0.0.1:9999"},
        {"BRINDLE_GITLAB_API_URL", "https://gitlab.company.example/"}},
       {"https://project.supabase.example", "wss://project.supabase.example", "https://app.example", "https://speech.example",
        "http://127.0.0.1:9999", "https://gitlab.company.example"},
       {"https://project.supabase.example"}},
      // Plain http off this machine, or another scheme, is never named.
      {"unacceptable addresses",
       {{"BRINDLE_BACKEND_URL", "http://127.0.0.1:54321"},
        {"BRINDLE_AI_URL", "http://ai.example"},
        {"BRINDLE_TRANSCRIBE_URL", "http://speech.example"},
        {"BRINDLE_GITHUB_API_URL", "ftp://api.example"},
        {"BRINDLE_GITLAB_API_URL", std::nullopt}},
       {"http://127.0.0.1:54321", "ws://127.0.0.1:54321", "https://api.github.com", "https://gitlab.com"},
       {"http://127.0.0.1:54321"}},
  };
  for (const auto& c : cases) {
    const ScopedEnv env(c.env);
    const host::PolicySources sources = host::policy_sources_from_config();
    EXPECT_EQ(sources.connect, c.connect) << c.what;
    EXPECT_EQ(sources.media, c.media) << c.what;
  }
}

}  // namespace
}  // namespace brindle
