// The "path" command group: pure path manipulation plus the resolution of the application's
// well-known folders (resolve_directory).
#pragma once

#include "bridge/command_registry.h"

namespace brindle::host {

void register_path_commands(bridge::CommandRegistry& registry);

}  // namespace brindle::host
