// Bridge bindings of the tasks page's AI helpers (group "taskAi"):
//   plugin:taskAi|suggestPrompts    {taskId}                  -> {prompts, fromCache, tokensUsed, estimatedCost}
//   plugin:taskAi|savePrompts       {taskId, prompts}         -> the task's ai_prompts after the merge
//   plugin:taskAi|generateSubtasks  {taskId}                  -> {created, ids, inFolder, fromCache, tokensUsed, estimatedCost}
//   plugin:taskAi|prioritize        {}                        -> {prioritized_tasks, overall_strategy, analyzed, ...usage}
//   plugin:taskAi|applyPriorities   {changes: [{id, priority}]} -> number of tasks updated
//   plugin:taskAi|toGeneratedTask   {task, sourceTitle?}      -> {title, description, priority, estimated_hours, tags}
// AI failures reject with the codes "unauthorized", "rate_limited" or "ai_failed" (see task_ai.h).
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "planning/task_ai.h"

namespace brindle::planning {

void register_task_ai_commands(bridge::CommandRegistry& registry, std::function<TaskAi&()> ai);

}  // namespace brindle::planning
