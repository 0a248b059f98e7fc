// TaskAi: the three AI helpers of the tasks page (implementation prompts for a task, sub-tasks,
// re-prioritising the open tasks) and what they write through the tasks store. Core thread only.
//
// AI failures throw brindle::Error with the code "unauthorized" (401), "rate_limited" (429, the
// answer's message or "Rate limit exceeded") or "ai_failed" (the answer's message, else the
// operation's own failure text); nothing is written then. Results carry the answer's
// `fromCache`, `tokensUsed` and `estimatedCost` for the page's toasts.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "notes/folders_store.h"
#include "planning/tasks_store.h"
#include "store/ai_client.h"

namespace brindle::planning {

using Json = nlohmann::json;

// The ai_prompts list after saving `suggestions` (objects with `prompt`, or texts): the current
// list followed by the new texts, each text kept once, first occurrence first.
Json merge_prompts(const Json& current, const Json& suggestions);

// The usable part of a prioritisation answer: suggestions for ids in `known_ids` whose
// suggested_priority is low, medium or high, ordered by `order`. Anything else is dropped, so a
// confused answer can never write an unknown priority or touch a task that was not sent.
Json usable_priorities(const Json& answer, const Json& known_ids);


class TaskAi {
 public:
  TaskAi(store::AiClient& ai, TasksStore& tasks, notes::FoldersStore& folders);

  // {prompts, fromCache, tokensUsed, estimatedCost}. Throws "Task not found" for an unknown id.
  boost::asio::awaitable<Json> suggest_prompts(std::string task_id);
  // Saves the merged list (merge_prompts) with updateTask; returns it.
  boost::asio::awaitable<Json> save_prompts(std::string task_id, Json suggestions);
  // Creates one "todo" sub-task per answer item, with the parent's priority, tags and first
  // folder; {created, ids, inFolder, fromCache, tokensUsed, estimatedCost}. Refuses a done task.
  boost::asio::awaitable<Json> generate_subtasks(std::string task_id);
  // Sends every task that is not done; {prioritized_tasks (usable_priorities), overall_strategy,
  // analyzed, fromCache, tokensUsed, estimatedCost}. Throws "No tasks to prioritize" with none.
  boost::asio::awaitable<Json> prioritize();
  // Applies [{id, priority}] with updateTask, one after the other; returns the number updated.
  // Unknown ids and priorities other than low, medium, high are refused before anything is written.
  boost::asio::awaitable<Json> apply_priorities(Json changes);

 private:
  Json task(const std::string& id) const;
  boost::asio::awaitable<Json> call(const std::string& path, const Json& body, const std::string& failure);

  store::AiClient& ai_;
  TasksStore& tasks_;
  notes::FoldersStore& folders_;
};

}  // namespace brindle::planning
