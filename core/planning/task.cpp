/*
 * Converts task records between JSON and the Task struct, and turns backend rows into local
 * records. from_json takes each named field out of a copy of the record, checks status, priority
 * and the Git link, and keeps whatever remains in extra. to_json writes the named fields back over
 * a copy of extra. transform_supabase_task cleans a backend row first, so a bad link drops only
 * the link rather than failing the whole row.
 */
#include "planning/task.h"

#include <algorithm>
#include <iterator>

#include <spdlog/spdlog.h>

#include "store/record_fields.h"
#include "store/web_address.h"

namespace brindle::planning {

namespace f = store::fields;

namespace {

template <std::size_t N>
void check_one_of(const std::optional<std::string>& v, const char* const (&allowed)[N], const char* field) {
  if (!v) return;
  if (std::find_if(std::begin(allowed), std::end(allowed), [&](const char* a) { return *v == a; }) == std::end(allowed)) {
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
    f::fail("Task", field, "must be one of " + list);
  }
}

// The Git link is opened in the system browser, so it must be a web address (or empty: no link).
bool acceptable_git_link(const Json& v) {
  return v.is_null() || (v.is_string() && (v.get<std::string>().empty() || is_web_address(v.get<std::string>())));
}

}  // namespace

Task Task::from_json(const Json& record) {
  if (!record.is_object()) throw Error(f::kInvalidRecord, "Task must be an object");
  Task t;
  // The take_ calls read their fields out of this copy, and what is left of it becomes extra.
  Json rest = record;
  const char* k = "Task";
  t.id = f::take_text(rest, k, "id");
  t.user_id = f::take_text(rest, k, "user_id");
  t.title = f::take_text(rest, k, "title");
  t.description = f::take_text(rest, k, "description");
  t.status = f::take_text(rest, k, "status");
  t.priority = f::take_text(rest, k, "priority");
  t.parent_task_id = f::take_text(rest, k, "parent_task_id");
  t.due_date = f::take_moment(rest, k, "due_date");
  t.start_time = f::take_moment(rest, k, "start_time");
  t.end_time = f::take_moment(rest, k, "end_time");
  t.completed_at = f::take_moment(rest, k, "completed_at");
  t.recurrence_end_date = f::take_moment(rest, k, "recurrence_end_date");
  t.moved_to_column_at = f::take_moment(rest, k, "moved_to_column_at");
  t.created_at = f::take_moment(rest, k, "created_at");
  t.updated_at = f::take_moment(rest, k, "updated_at");
  t.deleted_at = f::take_moment(rest, k, "deleted_at");
  t.version = f::take_integer(rest, k, "version");
  t.synced = f::take_bool(rest, k, "synced");
  check_one_of(t.status, kStatuses, "status");
  check_one_of(t.priority, kPriorities, "priority");
  // github_url is only checked, not taken out, so it stays in extra.
  if (rest.contains("github_url") && !acceptable_git_link(rest["github_url"]))
    f::fail(k, "github_url", "must be an http:// or https:// address");
  t.extra = std::move(rest);
  return t;
}

Json Task::to_json() const {
  // The named fields are written after extra is copied, so a named field wins over a same-named
  // key in extra.
  Json out = extra;
  f::put(out, "id", id);
  f::put(out, "user_id", user_id);
  f::put(out, "title", title);
  f::put(out, "description", description);
  f::put(out, "status", status);
  f::put(out, "priority", priority);
  f::put(out, "parent_task_id", parent_task_id);
  f::put(out, "due_date", due_date);
  f::put(out, "start_time", start_time);
  f::put(out, "end_time", end_time);
  f::put(out, "completed_at", completed_at);
  f::put(out, "recurrence_end_date", recurrence_end_date);
  f::put(out, "moved_to_column_at", moved_to_column_at);
  f::put(out, "created_at", created_at);
  f::put(out, "updated_at", updated_at);
  f::put(out, "deleted_at", deleted_at);
  f::put(out, "version", version);
  f::put(out, "synced", synced);
  return out;
}

Json transform_supabase_task(const Json& row) {
  Json fields = f::without_nulls(row);
  // When the backend stored the row is its own bookkeeping (the pulls' cursor), not the task's.
  fields.erase("changed_at");
  // A link another client stored that is no web address is not kept (it could run script or open
  // a local file when clicked); the task itself is.
  if (fields.contains("github_url") && !acceptable_git_link(fields["github_url"])) {
    spdlog::warn("[Tasks] the Git link of task {} is not an http(s) address and was left out",
                 fields.value("id", std::string("?")));
    // Removing the link before from_json keeps from_json from throwing on it for the whole row.
    fields.erase("github_url");
  }
  Task t = Task::from_json(fields);
  t.synced = true;
  // Rows without recurrence exceptions get an empty list, so every transformed record carries the
  // field.
  if (!t.extra.contains("recurrence_exceptions")) t.extra["recurrence_exceptions"] = Json::array();
  return t.to_json();
}

}  // namespace brindle::planning
