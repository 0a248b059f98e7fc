/*
 * Turns a page's query arguments into a TaskFilter, and a TaskFilter into one SQL window over the
 * tasks table, always limited to the user's rows without deleted_at. task_filter validates each
 * member and fails naming the field. task_window adds one WHERE clause per set member, then the
 * search and the order, and runs the result at the requested offset and limit. The remaining
 * functions hand off to the shared live-record helpers or to one union query for the calendar.
 */
#include "planning/task_window.h"

#include "bridge/args.h"
#include "store/live_records.h"
#include "store/schema.h"
#include "store/store_context.h"

namespace brindle::planning {

using Json = nlohmann::json;
using store::SqlValue;
using store::WindowQuery;

namespace {

// Callers check has() first, so an absent field never reaches here; a present one that does not
// parse fails naming the field.
Moment instant(const bridge::Args& q, const char* field) {
  auto m = parse_iso8601(q.string(field));
  if (!m) q.fail(field, "must be an ISO 8601 instant");
  return *m;
}

// An absent field yields the fallback. A present one must equal a name exactly. On a miss the loop
// has already appended every name, so the message lists them all in order, e.g. "must be one of
// date, priority, status, due".
template <class E>
E one_of(const bridge::Args& q, const char* field, std::initializer_list<std::pair<const char*, E>> choices, E fallback) {
  if (!q.has(field)) return fallback;
  const std::string v = q.string(field);
  std::string names;
  for (const auto& [name, value] : choices) {
    if (v == name) return value;
    names += names.empty() ? name : std::string(", ") + name;
  }
  q.fail(field, "must be one of " + names);
}

// Every window starts from these two clauses, so no filter can reach another user's rows or
// soft-deleted ones.
WindowQuery live_of(store::BrindleDB& db, const std::string& user_id) {
  WindowQuery w(db.tasks);
  w.where("r.\"user_id\" = ?", {SqlValue{user_id}}).where("r.\"deleted_at\" IS NULL");
  return w;
}

}  // namespace

TaskFilter task_filter(const bridge::Args& q) {
  using S = TaskFilter::Status;
  using O = TaskFilter::Sort;
  TaskFilter f;
  f.search = q.optional_string("search").value_or("");
  f.status = one_of<S>(q, "status",
                       {{"all", S::kAll}, {"not-done", S::kNotDone}, {"todo", S::kTodo},
                        {"in-progress", S::kInProgress}, {"done", S::kDone}},
                       S::kAll);
  // "all" and an absent priority both leave the member unset, so no priority clause is added.
  if (auto p = q.optional_string("priority"); p && *p != "all") {
    if (*p != "low" && *p != "medium" && *p != "high") q.fail("priority", "must be one of all, low, medium, high");
    f.priority = *p;
  }
  f.folder_id = q.optional_string("folderId");
  if (q.has("dueFrom")) f.due_from = instant(q, "dueFrom");
  if (q.has("dueTo")) f.due_to = instant(q, "dueTo");
  if (q.has("scheduled")) f.scheduled = q.boolean("scheduled");
  f.board_id = q.optional_string("boardId");
  f.sort = one_of<O>(q, "sort", {{"date", O::kDate}, {"priority", O::kPriority}, {"status", O::kStatus}, {"due", O::kDue}},
                     O::kDate);
  return f;
}

store::Window task_window(store::BrindleDB& db, const std::string& user_id, const TaskFilter& f,
                          store::WindowBounds bounds) {
  using S = TaskFilter::Status;
  WindowQuery w = live_of(db, user_id);
  switch (f.status) {
    case S::kAll: break;
    case S::kNotDone: w.where("r.\"status\" IS NULL OR r.\"status\" <> 'done'"); break;
    case S::kTodo: w.where("r.\"status\" IS NULL OR r.\"status\" = 'todo'"); break;
    case S::kInProgress: w.where("r.\"status\" = 'in-progress'"); break;
    case S::kDone: w.where("r.\"status\" = 'done'"); break;
  }
  if (f.priority) {
    // A NULL priority counts as medium, so only this choice also takes rows without one; low and
    // high match exactly.
    if (*f.priority == "medium") w.where("r.\"priority\" IS NULL OR r.\"priority\" = 'medium'");
    else w.where("r.\"priority\" = ?", {SqlValue{*f.priority}});
  }
  if (f.folder_id)
    w.where("r.\"id\" IN (SELECT \"task_id\" FROM \"task_folders\" WHERE \"folder_id\" = ?)", {SqlValue{*f.folder_id}});
  if (f.due_from || f.due_to) w.where("r.\"due_date\" IS NOT NULL");
  if (f.due_from) w.where("r.\"due_date\" >= ?", {SqlValue{to_epoch_ms(*f.due_from)}});
  if (f.due_to) w.where("r.\"due_date\" <= ?", {SqlValue{to_epoch_ms(*f.due_to)}});
  if (f.scheduled) w.where(*f.scheduled ? "r.\"due_date\" IS NOT NULL" : "r.\"due_date\" IS NULL");
  if (f.board_id) {
    // The user's default board also holds every task placed on no board.
    auto board = db.boards.get(*f.board_id);
    // holds_loose is true only for an existing board owned by this user and marked is_default. An
    // unknown or foreign board id matches its own board_id and nothing else.
    const bool holds_loose = board && store::text_of(*board, "user_id") == user_id && board->value("is_default", false) == true;
    w.where(holds_loose ? "r.\"board_id\" = ? OR r.\"board_id\" IS NULL OR r.\"board_id\" = ''" : "r.\"board_id\" = ?",
            {SqlValue{*f.board_id}});
  }
  w.matching(f.search);
  switch (f.sort) {
    case TaskFilter::Sort::kDate: w.order_by("r.\"updated_at\" DESC"); break;
    case TaskFilter::Sort::kPriority:
      // Ranks high 0, low 2, and medium, NULL or any other value 1; ties show the most recently
      // edited first.
      w.order_by("CASE r.\"priority\" WHEN 'high' THEN 0 WHEN 'low' THEN 2 ELSE 1 END, r.\"updated_at\" DESC");
      break;
    case TaskFilter::Sort::kStatus:
      w.order_by("CASE r.\"status\" WHEN 'in-progress' THEN 1 WHEN 'done' THEN 2 ELSE 0 END, r.\"updated_at\" DESC");
      break;
    // "due_date IS NULL" sorts false before true, so dated tasks come first, earliest due first,
    // and undated ones last.
    case TaskFilter::Sort::kDue: w.order_by("r.\"due_date\" IS NULL, r.\"due_date\", r.\"updated_at\" DESC"); break;
  }
  return w.run(bounds.offset, bounds.limit);
}

std::vector<Json> live_tasks(store::BrindleDB& db, const std::string& user_id, const std::vector<std::string>& ids) {
  return store::live_records(db.tasks, user_id, ids);
}

std::vector<Json> all_live_tasks(store::BrindleDB& db, const std::string& user_id) {
  return store::all_live_records(db.tasks, user_id);
}

std::vector<Json> calendar_tasks(store::BrindleDB& db, const std::string& user_id, Moment start, Moment end) {
  // A task is drawn from its start (or due date) to its end; one that began up to this long before
  // the range may still reach into it. Longer spans are not drawn from outside the range.
  constexpr std::int64_t kLongestSpanMs = 62LL * 24 * 60 * 60 * 1000;
  // The widened lower bound applies to both the due_date and start_time reads. For example, a
  // range starting at S ms reads from S − 5,356,800,000, so tasks due up to 62 days before the
  // range are returned too. Recurring tasks come whatever their dates, and UNION keeps each rowid
  // once.
  const SqlValue uid{user_id}, from{to_epoch_ms(start) - kLongestSpanMs}, to{to_epoch_ms(end)};
  // Three indexed reads joined: due in the range, starting in it, recurring.
  return db.tasks.select(
      "WHERE r.rowid IN (SELECT rowid FROM \"tasks\" WHERE \"user_id\" = ? AND \"due_date\" BETWEEN ? AND ? "
      "UNION SELECT rowid FROM \"tasks\" WHERE \"start_time\" BETWEEN ? AND ? AND \"user_id\" = ? "
      "UNION SELECT rowid FROM \"tasks\" WHERE \"user_id\" = ? AND " + std::string(store::kRecurringTask) + ") "
      "AND r.\"deleted_at\" IS NULL ORDER BY r.rowid DESC",
      {uid, from, to, from, to, uid, uid});
}

}  // namespace brindle::planning
