/*
 * Exposes Diagnostics to the bridge as four commands. Each command is a coroutine that calls one
 * Diagnostics method and shapes the result as JSON. Errors thrown by those methods, such as
 * not_authenticated, propagate out of the command.
 */
#include "store/diagnostics_commands.h"

#include <memory>

namespace brindle::store {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;
using Json = nlohmann::json;

void register_diagnostics_commands(bridge::CommandRegistry& r, std::function<Diagnostics&()> diagnostics) {
  r.add("plugin:diagnostics|checkQueue", [diagnostics](const CallContext&, const Args&) -> asio::awaitable<Json> {
    Json entries = Json::array(), by_type = Json::object();
    for (const QueueEntry& e : diagnostics().queue_entries()) {
      // Counts entries per entity type, e.g. two task entries and one note entry give
      // {"task":2,"note":1}.
      by_type[e.entity_type] = by_type.value(e.entity_type, 0) + 1;
      entries.push_back(queue_entry_json(e));
    }
    co_return Json{{"count", entries.size()}, {"byType", by_type}, {"entries", entries}};
  });
  r.add("plugin:diagnostics|clearQueue", [diagnostics](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return Json{{"count", diagnostics().clear_queue()}};
  });
  r.add("plugin:diagnostics|pendingWrites", [diagnostics](const CallContext&, const Args&) -> asio::awaitable<Json> {
    const PendingWrites p = diagnostics().pending_writes();
    co_return Json{{"entries", p.entries}, {"records", p.records}};
  });
  r.add("plugin:diagnostics|clearLocalData", [diagnostics](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    const bool discard = a.boolean("discardQueued");
    const WipeReport w = diagnostics().clear_local_data(discard);
    Json removed = Json::object();
    for (const auto& [table, n] : w.removed) removed[table] = n;
    co_return Json{{"removed", removed}, {"keptRecords", w.kept_records}, {"keptEntries", w.kept_entries}};
  });
}

void register_diagnostics_commands(bridge::CommandRegistry& r, StoreServices& services) {
  // The holder is shared by every copy of the lambda, so the Diagnostics is created on the first
  // command rather than at registration, and db() is opened only then. The signed-in user is asked
  // from services on each call, through the captured pointer, so services must outlive the
  // registered commands.
  auto holder = std::make_shared<std::unique_ptr<Diagnostics>>();
  StoreServices* s = &services;
  register_diagnostics_commands(r, [holder, s]() -> Diagnostics& {
    if (!*holder) *holder = std::make_unique<Diagnostics>(db(), [s] { return s->auth().user_id(); });
    return **holder;
  });
}

}  // namespace brindle::store
