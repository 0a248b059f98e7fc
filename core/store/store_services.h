// StoreServices: the shared pieces every store works with, made once at start-up and owned by
// the host for the life of the process: the core's settings, the HTTP transport, the one backend
// client (with its auth and realtime clients), the AI client, the web view's online state and
// the sync queue over the device database. Core thread only once the core runs.
#pragma once

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "store/ai_client.h"
#include "store/backend_client.h"
#include "store/http_client.h"
#include "store/settings.h"
#include "store/sync_queue.h"
#include "store/write_path.h"

namespace brindle::store {

struct StoreServicesOptions {
  std::string platform = "desktop";   // "desktop" or "web" (serve mode)
  std::filesystem::path data_dir;     // where settings.db lives
  ClientOptions client;               // backend address and key (client_options_from_config)
  AiOptions ai;                       // AI endpoints' address (ai_options_from_config)
  AuthOptions auth;
  // Delivers an event to the pages ("auth:state", "toast", ...). Called on the core thread.
  std::function<void(const std::string& event, const nlohmann::json& payload)> emit;
  // Network seam for tests; empty: a CurlTransport of its own.
  HttpTransport* transport = nullptr;
};

class StoreServices {
 public:
  // Opens the settings file and builds the clients; the stored session is read when the core
  // thread runs start(). Throws brindle::Error when the settings file cannot be opened.
  StoreServices(boost::asio::io_context& io, StoreServicesOptions options);
  ~StoreServices();

  // On the core thread, once: reads the stored session and arms its refresh.
  void start();

  Settings& settings() { return *settings_; }
  BackendClient& client() { return *client_; }
  AuthClient& auth() { return client_->auth(); }
  AiClient& ai() { return *ai_; }
  OnlineState& online() { return online_; }
  // The one HTTP transport every client here uses (for other services' requests too).
  HttpTransport& transport() { return options_.transport ? *options_.transport : *own_transport_; }
  // The queue over db(), opened on first use (throws brindle::Error as db() does).
  SyncQueue& queue();
  void emit(const std::string& event, const nlohmann::json& payload) {
    if (options_.emit) options_.emit(event, payload);
  }
  const StoreServicesOptions& options() const { return options_; }

 private:
  boost::asio::io_context& io_;
  StoreServicesOptions options_;
  std::unique_ptr<CurlTransport> own_transport_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<BackendClient> client_;
  std::unique_ptr<AiClient> ai_;
  std::unique_ptr<SyncQueue> queue_;
  OnlineState online_;
};

}  // namespace brindle::store
