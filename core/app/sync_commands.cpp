/*
 * Binds the "sync" commands. `sync` is called again on each invocation, so the commands always
 * reach the ManualSync it currently returns.
 */
#include "app/sync_commands.h"

namespace brindle::app {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;
using Json = nlohmann::json;

void register_sync_commands(bridge::CommandRegistry& r, std::function<ManualSync&()> sync) {
  r.add("plugin:sync|state", [sync](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return sync().state();
  });
  r.add("plugin:sync|synchronize", [sync](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // The state is read after the run completes, so it carries the new lastSync and the final
    // running flag.
    ManualSync& s = sync();
    const bool synced = co_await s.synchronize();
    Json out = s.state();
    out["synced"] = synced;
    co_return out;
  });
}

}  // namespace brindle::app
