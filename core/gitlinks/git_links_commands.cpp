/*
 * Binds the three gitLinks bridge commands to a GitMetadata that is reached through an accessor on
 * every call. The core overload builds that instance lazily, on the first command that runs.
 */
#include "gitlinks/git_links_commands.h"

#include <memory>

namespace brindle::gitlinks {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

void register_git_links_commands(bridge::CommandRegistry& r, std::function<GitMetadata&()> metadata) {
  // Registered as synchronous, since recognition makes no request.
  r.add_sync("plugin:gitLinks|isValidGitUrl", [metadata](const CallContext&, const Args& a) -> Json {
    return metadata().recognise(a.string("url"));
  });
  r.add("plugin:gitLinks|fetchGitMetadata", [metadata](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    FetchResult result = co_await metadata().fetch_metadata(a.string("url"));
    // Only the metadata is passed on. Every failure, whatever its reason, becomes null.
    co_return result.metadata ? *result.metadata : Json(nullptr);
  });
  r.add("plugin:gitLinks|preview", [metadata](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await metadata().preview(a.string("url"));
  });
}

void register_git_links_commands(bridge::CoreRuntime& core, store::StoreServices& services) {
  // The shared holder lets every copy of the accessor lambda see the single instance once it is
  // built. services is captured by reference and must outlive the registry.
  auto holder = std::make_shared<std::unique_ptr<GitMetadata>>();
  register_git_links_commands(core.registry(), [holder, &services]() -> GitMetadata& {
    // Building on first use means the environment and the database are read only when a gitLinks
    // command first runs.
    if (!*holder) {
      GitMetadataOptions options;
      options.services = git_services_from_env();
      *holder = std::make_unique<GitMetadata>(services.transport(), store::db(), services.online(), std::move(options));
    }
    return **holder;
  });
}

}  // namespace brindle::gitlinks
