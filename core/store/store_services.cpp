/*
 * Builds the shared services in dependency order: the HTTP transport first (a CurlTransport of its
 * own only when the options bring none), then the settings, then the backend client and the AI
 * client over that one transport. The sync queue is not built here but on the first call to
 * queue().
 */
#include "store/store_services.h"

#include "store/database.h"

namespace brindle::store {

StoreServices::StoreServices(boost::asio::io_context& io, StoreServicesOptions options)
    : io_(io), options_(std::move(options)) {
  if (!options_.transport) own_transport_ = std::make_unique<CurlTransport>();
  HttpTransport& transport = options_.transport ? *options_.transport : *own_transport_;
  settings_ = Settings::open(options_.data_dir / Settings::kFileName);
  options_.client.platform = options_.platform;
  client_ = std::make_unique<BackendClient>(io_, options_.client, transport, *settings_, options_.auth);
  // The AI client gets no token now: each call of this callback asks the backend client's auth for
  // its current access token.
  ai_ = std::make_unique<AiClient>(options_.ai, transport, [this] { return client_->auth().access_token(); });
}

StoreServices::~StoreServices() = default;

void StoreServices::start() { client_->auth().start(); }

SyncQueue& StoreServices::queue() {
  if (!queue_) {
    // The queue's toasts go out through emit(), which does nothing when the options carry no emit.
    queue_ = std::make_unique<SyncQueue>(db(), [this](const std::string& e, const nlohmann::json& p) { emit(e, p); });
    queue_->count_unanswered_by([this] { return client_->unanswered(); });
  }
  return *queue_;
}

}  // namespace brindle::store
