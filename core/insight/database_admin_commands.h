// Bridge bindings of the database administration page (group "admin"), see insight/database_admin.h:
//   plugin:admin|loadDatabaseStats  {}  -> {slowQueries, tableSizes, missingIndexes, slowQueriesAvailable, errors}
//   plugin:admin|refreshViews       {}  -> null
//   plugin:admin|cleanupSoftDeleted {}  -> {rows: [{table_name, deleted_count}], total}
// Errors: code "forbidden" (not an administrator), "backend_error" or "network_error", with the
// page's own French texts.
#pragma once

#include "bridge/command_registry.h"
#include "store/store_services.h"

namespace brindle::insight {

// Registers the group over the services' backend client, which must outlive the registry's use.
void register_database_admin_commands(bridge::CommandRegistry& registry, store::StoreServices& services);

}  // namespace brindle::insight
