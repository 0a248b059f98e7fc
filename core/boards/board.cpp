/*
 * Shared board rules over plain JSON records. Small readers give neutral values for missing or
 * mistyped fields: "" for text, 0 for positions, no value for times. live_columns, task_on_board
 * and column_of_task decide what a board shows; board_layout combines them into columns of cards.
 * board_metrics counts over the same placement, so its figures match the screen.
 */
#include "boards/board.h"

#include <algorithm>
#include <chrono>

namespace brindle::boards {

namespace {

// Missing or non-string fields read as "", so callers compare ids and titles without type checks.
std::string text(const Json& r, const char* f) {
  auto it = r.find(f);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// A record is live when deleted_at is absent or null; any other value, even an empty string, marks
// it deleted.
bool live(const Json& r) { return !r.contains("deleted_at") || r["deleted_at"].is_null(); }

// Lower case for ASCII and the Latin-1 capitals ("À faire", "TERMINÉ"): the words the column rules
// look for are French or English.
std::string lower(std::string s) {
  // Only the capital ranges change. ASCII gets +32; for a two-byte sequence led by 0xC3, a second
  // byte in 0x80–0x9E other than 0x97 gets +0x20. So "É" (C3 89) becomes "é" (C3 A9). The ++i
  // skips the second byte so it is not read again as a lead byte. A 0xC3 at the very end is left
  // as is.
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      s[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) s[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return s;
}
bool has(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

std::int64_t position_of(const Json& r, const char* f) {
  auto it = r.find(f);
  if (it == r.end() || !it->is_number()) return 0;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

// Accepts an ISO 8601 string or an integer of epoch milliseconds. Any other type, or a string that
// does not parse, gives no time.
std::optional<Moment> moment_of(const Json& r, const char* f) {
  auto it = r.find(f);
  if (it == r.end()) return std::nullopt;
  if (it->is_string()) return parse_iso8601(it->get<std::string>());
  if (it->is_number_integer()) return from_epoch_ms(it->get<std::int64_t>());
  return std::nullopt;
}

// Gives fractional hours, e.g. 90 minutes gives 1.5. The result is negative when `to` comes before
// `from`.
double hours_between(Moment from, Moment to) {
  return std::chrono::duration<double, std::ratio<3600>>(to - from).count();
}

}  // namespace

// Built once and returned by reference, so the pointers find_template hands out stay valid for the
// whole run. A missing WIP limit means the column has none; in every template only the last column
// is the done column.
const std::vector<BoardTemplate>& board_templates() {
  static const std::vector<BoardTemplate> templates = {
      {"scrum",
       "My Scrum Board",
       "Scrum board with backlog, sprint planning, and review columns",
       {{"Backlog", "#64748b", std::nullopt, false},
        {"To Do", "#3b82f6", 10, false},
        {"In Progress", "#f59e0b", 3, false},
        {"Review", "#8b5cf6", 5, false},
        {"Done", "#10b981", std::nullopt, true}}},
      {"kanban",
       "My Kanban Board",
       "Simple Kanban board for task workflow",
       {{"To Do", "#3b82f6", std::nullopt, false},
        {"In Progress", "#f59e0b", 5, false},
        {"Done", "#10b981", std::nullopt, true}}},
      {"custom",
       "My Board",
       "Custom board",
       {{"To Do", "#3b82f6", std::nullopt, false}, {"Done", "#10b981", std::nullopt, true}}},
  };
  return templates;
}

const BoardTemplate* find_template(const std::string& id) {
  for (const auto& t : board_templates())
    if (id == t.id) return &t;
  return nullptr;
}

std::string column_status(const Json& column) {
  // The explicit flag wins over any title.
  if (column.value("is_done_column", false) == true) return "done";
  const std::string t = lower(text(column, "title"));
  // "done" words are checked before "progress" words, so a title holding both gives "done". For
  // example, "En cours" gives "in-progress".
  if (has(t, "done") || has(t, "terminé") || has(t, "finit")) return "done";
  if (has(t, "progress") || has(t, "cours")) return "in-progress";
  return "todo";
}

std::vector<Json> live_columns(const std::vector<Json>& columns) {
  std::vector<Json> out;
  for (const auto& c : columns)
    if (live(c)) out.push_back(c);
  // Columns without a position sort as 0, ahead of any positive position.
  std::stable_sort(out.begin(), out.end(),
                   [](const Json& a, const Json& b) { return position_of(a, "position") < position_of(b, "position"); });
  return out;
}

bool task_on_board(const Json& task, const Json& board) {
  if (!live(task)) return false;
  const std::string on = text(task, "board_id");
  // A set board_id decides alone. Only a task with no board_id falls back to the default board.
  if (!on.empty()) return on == text(board, "id");
  return board.value("is_default", false) == true;
}

std::string column_of_task(const Json& task, const std::vector<Json>& columns) {
  const std::string set = text(task, "column_id");
  // A column_id that names no column among `columns` (deleted, or on another board) gives "". The
  // task is then hidden, with no fallback to its status.
  if (!set.empty()) {
    for (const auto& c : columns)
      if (text(c, "id") == set) return set;
    return {};
  }
  // The first column in the given order whose title matches wins. The done match here also accepts
  // is_done_column but not "finit", and an unknown status matches nothing.
  const std::string status = text(task, "status").empty() ? "todo" : text(task, "status");
  for (const auto& c : columns) {
    const std::string t = lower(text(c, "title"));
    bool match = false;
    if (status == "todo") match = has(t, "to do") || has(t, "backlog") || has(t, "à faire");
    else if (status == "in-progress") match = has(t, "progress") || has(t, "cours");
    else if (status == "done") match = has(t, "done") || has(t, "terminé") || c.value("is_done_column", false) == true;
    if (match) return text(c, "id");
  }
  return {};
}

std::vector<ColumnCards> board_layout(const Json& board, const std::vector<Json>& columns, const std::vector<Json>& tasks) {
  std::vector<ColumnCards> out;
  // Columns come in position order, and ordered_columns keeps that order, so the status match
  // picks the leftmost fitting column.
  for (auto& c : live_columns(columns)) out.push_back({std::move(c), {}});
  std::vector<Json> ordered_columns;
  for (const auto& cc : out) ordered_columns.push_back(cc.column);
  for (const auto& t : tasks) {
    if (!task_on_board(t, board)) continue;
    const std::string col = column_of_task(t, ordered_columns);
    if (col.empty()) continue;
    for (auto& cc : out)
      if (text(cc.column, "id") == col) {
        cc.tasks.push_back(t);
        break;
      }
  }
  for (auto& cc : out)
    std::stable_sort(cc.tasks.begin(), cc.tasks.end(), [](const Json& a, const Json& b) {
      return position_of(a, "board_position") < position_of(b, "board_position");
    });
  return out;
}

Json BoardMetrics::to_json() const {
  // An absent average is written as null, not 0, so an empty board is not shown as zero hours.
  auto opt = [](const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); };
  return {{"totalTasks", total_tasks},
          {"completedTasks", completed_tasks},
          {"inProgressTasks", in_progress_tasks},
          {"avgCycleTimeHours", opt(avg_cycle_time_hours)},
          {"avgLeadTimeHours", opt(avg_lead_time_hours)},
          {"throughput", throughput},
          {"wipViolations", wip_violations},
          {"columnDistribution", column_distribution}};
}

BoardMetrics board_metrics(const Json& board, const std::vector<Json>& columns, const std::vector<Json>& tasks,
                           Moment now) {
  BoardMetrics m;
  double lead_sum = 0, cycle_sum = 0;
  int done = 0, cycled = 0;
  // Throughput covers completions from exactly seven days before `now` up to `now`, both ends
  // included. A completion time later than `now` is not counted.
  const Moment week_ago = now - std::chrono::hours(24 * 7);
  for (const auto& t : tasks) {
    // Counts follow task_on_board, not column placement, so a task with no matching column still
    // counts here but not in columnDistribution.
    if (!task_on_board(t, board)) continue;
    ++m.total_tasks;
    const std::string status = text(t, "status");
    if (status == "in-progress") ++m.in_progress_tasks;
    if (status != "done") continue;
    ++m.completed_tasks;
    ++done;
    auto completed = moment_of(t, "completed_at");
    auto created = moment_of(t, "created_at");
    // A missing time adds nothing to the sum but still counts in the mean.
    if (completed && created) lead_sum += hours_between(*created, *completed);
    auto moved = moment_of(t, "moved_to_column_at");
    if (completed && moved) {
      cycle_sum += hours_between(*moved, *completed);
      ++cycled;
    }
    if (completed && *completed >= week_ago && *completed <= now) ++m.throughput;
  }
  // Lead time divides by every done task. For example, with one task at 10 hours and one without
  // created_at, the average is 10 / 2 = 5.
  if (done > 0) m.avg_lead_time_hours = lead_sum / done;
  if (cycled > 0) m.avg_cycle_time_hours = cycle_sum / cycled;
  // The distribution uses board_layout, so only live columns appear, in position order. Missing
  // ids are null, missing titles "" and missing colours the default colour.
  for (const auto& cc : board_layout(board, columns, tasks)) {
    const int count = static_cast<int>(cc.tasks.size());
    const Json id = cc.column.value("id", Json(nullptr));
    const Json title = cc.column.value("title", Json(""));
    const Json color = cc.column.value("color", Json(kDefaultColor));
    m.column_distribution.push_back({{"columnId", id}, {"title", title}, {"color", color}, {"count", count}});
    auto wip = cc.column.find("wip_limit");
    // The limit counts only when it is an integer, and a column is over it only when strictly
    // above. For example, a limit of 3 with 4 cards is a violation; 3 cards is not.
    if (wip != cc.column.end() && wip->is_number_integer() && count > wip->get<int>())
      m.wip_violations.push_back(
          {{"columnId", id}, {"title", title}, {"color", color}, {"count", count}, {"wipLimit", *wip}});
  }
  return m;
}

}  // namespace brindle::boards
