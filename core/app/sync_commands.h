// Bridge bindings of the manual synchronisation (group "sync", beside the store services' own
// setOnline / getPlatform / getAuthTimeouts):
//   plugin:sync|state        {}  -> {running, lastSync}
//   plugin:sync|synchronize  {}  -> {synced: bool, running, lastSync}; synced is false when a
//                                   synchronisation was already running or nobody is signed in.
//                                   A failed step rejects the call with its text.
// Event: "sync:state" {running, lastSync} when a synchronisation starts and ends.
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "app/manual_sync.h"

namespace brindle::app {

void register_sync_commands(bridge::CommandRegistry& registry, std::function<ManualSync&()> sync);

}  // namespace brindle::app
