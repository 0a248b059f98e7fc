// The composition root of the core: the one place that knows every feature. It builds the stores
// over the shared services, wires them together and registers every command group of the core on
// the runtime; the host calls install() once, before the core starts, and adds only its own shell
// groups. No folder of the core includes this one.
//
// Core thread only for what it builds; install() itself runs before the core thread starts.
#pragma once

#include "planning/system_notifier.h"

namespace brindle::accounts {
class AccountsServices;
}
namespace brindle::bridge {
class CoreRuntime;
}
namespace brindle::store {
class StoreServices;
}

namespace brindle::app {

struct InstallOptions {
  // Shows a system notification (the desktop's notification service). Empty in serve mode: due
  // reminders and the end of Pomodoro phases then go to one open page ("notification:show").
  planning::SystemNotifier notify;
};

// Registers every command group of the core (store services, accounts, every store, "Sync",
// recurrence, embeddings, diagnostics, database administration, Git links) and posts the services'
// start. `services` and `accounts` must outlive the runtime's command handlers.
void install(bridge::CoreRuntime& core, store::StoreServices& services, accounts::AccountsServices& accounts,
             InstallOptions options = {});

}  // namespace brindle::app
