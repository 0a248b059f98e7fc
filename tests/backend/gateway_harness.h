// Shared set-up of the gateway suites: one brindle-backend started in-process per test process
// against the harness's throwaway cluster, plus helpers to mint tokens, make users and call it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "jwt.h"
#include "server.h"
#include "support/http_client.h"
#include "support/pg_cluster.h"

namespace brindle::testing {

struct GatewayEnv {
  std::string secret;
  std::string anon_key;
  std::unique_ptr<gateway::Server> server;
  gateway::Settings settings;

  static GatewayEnv& shared() {
    static GatewayEnv env = [] {
      GatewayEnv e;
      auto& cluster = PgCluster::shared();
      e.secret = "test-secret-" + std::to_string(::getpid()) + "-0123456789abcdefghijklmnopqrstuvwxyz";
      e.anon_key = gateway::make_anon_key(e.secret);
      e.settings.port = 0;
      e.settings.pg_conninfo = cluster.conninfo();
      e.settings.jwt_secret = e.secret;
      e.settings.anon_key = e.anon_key;
      e.settings.dev_mailbox = true;
      e.settings.dev_mailbox_keyless_loopback = true;
      e.settings.site_url = "http://localhost:3000";
      e.settings.max_json_body = 64 * 1024;
      e.settings.max_storage_body = 256 * 1024;
      e.settings.bcrypt_cost = 4;  // sign-ups in tests need not be slow
      e.server = std::make_unique<gateway::Server>(e.settings);
      e.server->start();
      return e;
    }();
    return env;
  }
};

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = &GatewayEnv::shared();
    PgCluster::shared().reset();
    http_ = std::make_unique<HttpClient>("127.0.0.1", env_->server->port());
  }

  PgCluster& cluster() { return PgCluster::shared(); }
  HttpClient& http() { return *http_; }
  unsigned short port() const { return env_->server->port(); }
  const std::string& anon_key() const { return env_->anon_key; }
  const std::string& secret() const { return env_->secret; }

  // An access token as the auth service would issue it, without a session row.
  std::string token_for(const std::string& user_id, long long lifetime = 3600, const std::string& role = "authenticated") {
    long long now = gateway::jwt::now_seconds();
    return gateway::jwt::sign({{"sub", user_id}, {"role", role}, {"aud", "authenticated"}, {"iat", now},
                               {"exp", now + lifetime}, {"email", user_id + "@example.test"}},
                              secret());
  }

  Headers anon() const { return {{"apikey", anon_key()}}; }
  Headers as(const std::string& token) const {
    return {{"apikey", anon_key()}, {"Authorization", "Bearer " + token}};
  }
  static Headers with(Headers h, const Headers& more) {
    for (const auto& [k, v] : more) h[k] = v;
    return h;
  }

  struct User {
    std::string id, email, token;
  };
  User make_user(const std::string& email) {
    User u;
    u.email = email;
    u.id = cluster().create_user(email, "", true);
    u.token = token_for(u.id);
    return u;
  }

  HttpResponse get(const std::string& target, const Headers& h) { return http().request("GET", target, "", h); }
  HttpResponse post(const std::string& target, const nlohmann::json& body, const Headers& h) {
    return http().request("POST", target, body.dump(), with(h, {{"Content-Type", "application/json"}}));
  }

  // Realtime: a socket with the public key, a channel join and the next message of a kind.
  std::unique_ptr<WsClient> connect_realtime() {
    return std::make_unique<WsClient>("127.0.0.1", port(),
                                      "/realtime/v1/websocket?apikey=" + url_encode(anon_key()) + "&vsn=1.0.0");
  }
  // Waits (generously) for a message with this event on this topic, skipping others.
  static std::optional<nlohmann::json> wait_for_message(WsClient& ws, const std::string& topic,
                                                        const std::string& event,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto m = ws.receive(std::chrono::milliseconds(100));
      if (m && (*m)["topic"] == topic && (*m)["event"] == event) return m;
    }
    return std::nullopt;
  }
  // Joins `topic` with these postgres_changes bindings; answers the join's reply (null if none).
  nlohmann::json join_channel(WsClient& ws, const std::string& topic, const std::string& token,
                              const nlohmann::json& changes) {
    ws.send({{"topic", topic},
             {"event", "phx_join"},
             {"payload", {{"config", {{"postgres_changes", changes}}}, {"access_token", token}}},
             {"ref", "1"},
             {"join_ref", "1"}});
    auto reply = wait_for_message(ws, topic, "phx_reply");
    return reply ? *reply : nlohmann::json();
  }

  GatewayEnv* env_ = nullptr;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace brindle::testing
