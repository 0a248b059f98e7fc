/*
 * Exposes the three database administration operations to the bridge under the "admin" group. Each
 * handler forwards to one shared DatabaseAdmin and returns its JSON, so refusals and failures
 * reach the caller as that class's errors.
 */
#include "insight/database_admin_commands.h"

#include <memory>

#include "insight/database_admin.h"

namespace brindle::insight {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;
using Json = nlohmann::json;

void register_database_admin_commands(bridge::CommandRegistry& r, store::StoreServices& services) {
  // Each handler captures the shared pointer, so the DatabaseAdmin lives as long as any registered
  // handler does.
  auto admin = std::make_shared<DatabaseAdmin>(services.client());
  r.add("plugin:admin|loadDatabaseStats", [admin](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await admin->load();
  });
  r.add("plugin:admin|refreshViews", [admin](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await admin->refresh_views();
    // refresh_views() returns nothing, so the command answers null.
    co_return nullptr;
  });
  r.add("plugin:admin|cleanupSoftDeleted", [admin](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await admin->cleanup();
  });
}

}  // namespace brindle::insight
