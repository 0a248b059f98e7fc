// Bridge bindings of the tasks store (group "tasks"); arguments are one object, records keep
// their snake_case fields:
//   plugin:tasks|state                      {}                          -> {list, loading, error}
//   plugin:tasks|fetchTasks                 {}                          -> null
//   plugin:tasks|addTask                    {task, folderId?}           -> the new id
//   plugin:tasks|updateTask                 {id, changes}               -> null
//   plugin:tasks|deleteTask                 {id}                        -> null
//   plugin:tasks|moveTaskOptimistic         {id, changes}               -> null
//   plugin:tasks|checkAndCompleteParentTask {parentId}                  -> null
//   plugin:tasks|syncTasks                  {}                          -> null
// Event: "store:tasks", one change per event (upsert, remove, reset, status; store/store_events.h).
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "planning/tasks_store.h"

namespace brindle::planning {

void register_tasks_commands(bridge::CommandRegistry& registry, std::function<TasksStore&()> store);

}  // namespace brindle::planning
