// Bridge bindings of the debug page (group "diagnostics"), over the signed-in user's part of the
// device database (see store/diagnostics.h):
//   plugin:diagnostics|checkQueue      {}                -> {count, byType: {<entity_type>: count}, entries: [entry]}
//   plugin:diagnostics|clearQueue      {}                -> {count}: entries removed
//   plugin:diagnostics|pendingWrites   {}                -> {entries, records}: what a wipe would lose
//   plugin:diagnostics|clearLocalData  {discardQueued}   -> {removed: {<table>: count}, keptRecords, keptEntries}
// An entry is {id, entity_type, entity_id, operation, data, timestamp, retry_count}.
// Errors: "User not authenticated" (not_authenticated); a failed local write (database_error).
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "store/diagnostics.h"
#include "store/store_services.h"

namespace brindle::store {

// Registers the group; `diagnostics` is called on the core thread at each call.
void register_diagnostics_commands(bridge::CommandRegistry& registry, std::function<Diagnostics&()> diagnostics);
// The same over the device database (opened at the first call) and the services' signed-in user.
void register_diagnostics_commands(bridge::CommandRegistry& registry, StoreServices& services);

}  // namespace brindle::store
