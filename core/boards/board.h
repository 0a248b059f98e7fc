// Boards and their columns: the three templates, and the rules that place a task on a board and in
// a column. Pure functions over records in their local JSON form (tasks as in the `tasks` table,
// columns as in `board_columns`); the boards store, the metrics and the exports share them, so a
// card is in the same column on screen, in the metrics and in every exported file.
//
// Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "store/moment.h"

namespace brindle::boards {

using Json = nlohmann::json;

inline constexpr const char* kDefaultBoardTitle = "Untitled Board";
inline constexpr const char* kDefaultColumnTitle = "Untitled Column";
inline constexpr const char* kDefaultColor = "#6366f1";
inline constexpr const char* kTemplateTypes[] = {"scrum", "kanban", "custom"};

struct TemplateColumn {
  const char* title;
  const char* color;
  std::optional<int> wip_limit;
  bool is_done_column;
};

struct BoardTemplate {
  const char* id;  // "scrum", "kanban" or "custom"
  const char* title;
  const char* description;
  std::vector<TemplateColumn> columns;
};

// The template with that id, or null.
const BoardTemplate* find_template(const std::string& id);
const std::vector<BoardTemplate>& board_templates();

// Status given to a task moved into the column: "done" for a done column; otherwise by the
// lower-case title: "done" (done, terminé, finit), "in-progress" (progress, cours), else "todo".
std::string column_status(const Json& column);

// Columns not soft-deleted, by position (ties keep their order).
std::vector<Json> live_columns(const std::vector<Json>& columns);

// Whether a task (not soft-deleted) is shown on the board: its board_id is the board, or, on the
// default board, it has none.
bool task_on_board(const Json& task, const Json& board);

// The id of the task's column among `columns` (live, by position): its column_id when set; else
// the first column whose title matches its status; "" when none (the task is not shown).
std::string column_of_task(const Json& task, const std::vector<Json>& columns);

// One column and its tasks, ordered by board_position (missing counts as 0; ties keep the order
// they came in).
struct ColumnCards {
  Json column;
  std::vector<Json> tasks;
};
// The board's columns (live, by position) with the tasks they show.
std::vector<ColumnCards> board_layout(const Json& board, const std::vector<Json>& columns, const std::vector<Json>& tasks);

struct BoardMetrics {
  int total_tasks = 0;
  int completed_tasks = 0;
  int in_progress_tasks = 0;
  std::optional<double> avg_cycle_time_hours;
  std::optional<double> avg_lead_time_hours;
  int throughput = 0;
  Json wip_violations = Json::array();       // [{columnId, title, color, count, wipLimit}]
  Json column_distribution = Json::array();  // [{columnId, title, color, count}]

  Json to_json() const;
};

// The flow metrics of a board at `now`: counts over the tasks the board shows, lead time over the
// done tasks, cycle time over the done tasks that carry moved_to_column_at, throughput over the
// last 7 days, WIP violations and the count of every column.
BoardMetrics board_metrics(const Json& board, const std::vector<Json>& columns, const std::vector<Json>& tasks,
                           Moment now);

}  // namespace brindle::boards
