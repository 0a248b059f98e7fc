// The windows pages draw of the signed-in user's live tasks: the tasks grid (status tab, priority,
// folder, due-date range, search, order), a board's cards, the calendar's unscheduled tasks. Each
// is an indexed query on the local `tasks` table; nothing is filtered in memory. Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/moment.h"
#include "store/record_window.h"

namespace brindle::bridge {
class Args;
}

namespace brindle::planning {

struct TaskFilter {
  enum class Status { kAll, kNotDone, kTodo, kInProgress, kDone };
  enum class Sort { kDate, kPriority, kStatus, kDue };

  std::string search;
  Status status = Status::kAll;        // a task without a status counts as "todo"
  std::optional<std::string> priority;  // low | medium | high; a task without one counts as medium
  std::optional<std::string> folder_id;  // tasks filed directly in this folder
  std::optional<Moment> due_from, due_to;  // both included; either set keeps dated tasks only
  std::optional<bool> scheduled;         // true: with a due date; false: without
  std::optional<std::string> board_id;   // the board's tasks; the default board's include those on no board
  Sort sort = Sort::kDate;               // kDate: last edited first
};

// The filter a page sent as `{search, status, priority, folderId, dueFrom, dueTo, scheduled,
// boardId, sort}` (every member optional). Throws brindle::Error("bad_arguments") naming the field.
TaskFilter task_filter(const bridge::Args& query);

// One window of the user's live tasks under `filter`.
store::Window task_window(store::BrindleDB& db, const std::string& user_id, const TaskFilter& filter,
                          store::WindowBounds bounds);

// The user's live tasks with these ids, in the order asked; unknown, deleted or foreign ids left out.
std::vector<nlohmann::json> live_tasks(store::BrindleDB& db, const std::string& user_id,
                                       const std::vector<std::string>& ids);

// Every live task of the user, most recently created first (for exports and the AI helpers).
std::vector<nlohmann::json> all_live_tasks(store::BrindleDB& db, const std::string& user_id);

// The user's live tasks the calendar may draw between `start` and `end`: those due, starting or
// ending in the range, and every recurring one (its occurrences are expanded later).
std::vector<nlohmann::json> calendar_tasks(store::BrindleDB& db, const std::string& user_id, Moment start, Moment end);

}  // namespace brindle::planning
