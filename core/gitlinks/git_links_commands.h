// Bridge bindings of linked Git items (group "gitLinks"):
//   plugin:gitLinks|isValidGitUrl    {url} -> {valid, platform?, resourceType?, link?}
//   plugin:gitLinks|fetchGitMetadata {url} -> the Git metadata, or null (no cache)
//   plugin:gitLinks|preview          {url} -> what the preview card shows (git_metadata.h)
// `link` is the item's address rebuilt from its parts: the only address a page may open.
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "bridge/core_runtime.h"
#include "gitlinks/git_metadata.h"
#include "store/store_services.h"

namespace brindle::gitlinks {

// Registers the group over one GitMetadata built on the core thread at the first call, over the
// services' transport, the device database and the web view's online state, with the services'
// addresses from the environment (git_services_from_env).
void register_git_links_commands(bridge::CoreRuntime& core, store::StoreServices& services);

// The same over a GitMetadata the caller owns (tests).
void register_git_links_commands(bridge::CommandRegistry& registry, std::function<GitMetadata&()> metadata);

}  // namespace brindle::gitlinks
