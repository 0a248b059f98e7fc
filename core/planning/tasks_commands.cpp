/*
 * Binds each tasks command to the TasksStore the getter returns at call time. Most handlers await
 * a store method and reply null, so pages learn of the change through the "store:tasks" events
 * rather than the reply. state, queryTasks, getTasks and addTask reply with data.
 */
#include "planning/tasks_commands.h"

namespace brindle::planning {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

void register_tasks_commands(bridge::CommandRegistry& r, std::function<TasksStore&()> store) {
  r.add("plugin:tasks|state", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // The state carries an empty list plus the loading and error flags; rows come from queryTasks.
    co_return store().state();
  });
  // The rows a page draws: {query: {search, status, priority, folderId, dueFrom, dueTo, scheduled,
  // boardId, sort, offset, limit}} -> {total, offset, rows}.
  r.add_sync("plugin:tasks|queryTasks", [store](const CallContext&, const Args& a) -> Json {
    const Json& q = a.object("query");
    // The nested query gets its own Args, so task_filter's failures name fields under this label.
    // window_bounds reads offset and limit from the same object.
    const Args query("plugin:tasks|queryTasks query", q);
    return store().window(task_filter(query), store::window_bounds(q, 100, 2000)).to_json();
  });
  r.add_sync("plugin:tasks|getTasks", [store](const CallContext&, const Args& a) -> Json {
    return store().live(a.strings("ids"));
  });
  r.add("plugin:tasks|fetchTasks", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // The store logs a failed backend pull rather than rejecting, so this replies null even when
    // nothing arrived.
    co_await store().fetch_tasks();
    co_return nullptr;
  });
  r.add("plugin:tasks|addTask", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json task = a.object("task");
    auto folder = a.optional_string("folderId");
    co_return co_await store().add_task(std::move(task), std::move(folder));
  });
  r.add("plugin:tasks|updateTask", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_await store().update_task(std::move(id), std::move(changes));
    co_return nullptr;
  });
  r.add("plugin:tasks|deleteTask", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await store().delete_task(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:tasks|moveTaskOptimistic", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    // Stores nothing: the store only publishes the changed copy to the pages, and an unknown or
    // deleted id is ignored. A following updateTask makes the move persistent.
    store().move_task_optimistic(id, changes);
    co_return nullptr;
  });
  r.add("plugin:tasks|checkAndCompleteParentTask", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("parentId");
    co_await store().check_and_complete_parent_task(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:tasks|syncTasks", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().sync_tasks();
    co_return nullptr;
  });
}

}  // namespace brindle::planning
