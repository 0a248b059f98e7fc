// Task: one task of one user, as kept in the local `tasks` table and sent to the backend's `tasks`.
// Fields the core reasons about are named; every other member (board, recurrence, AI fields...)
// stays in `extra` untouched, so from_json(x).to_json() == x for every valid record x.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "store/moment.h"

namespace brindle::planning {

using Json = nlohmann::json;

inline constexpr const char* kStatuses[] = {"todo", "in-progress", "done"};
inline constexpr const char* kPriorities[] = {"low", "medium", "high"};

struct Task {
  std::optional<std::string> id;
  std::optional<std::string> user_id;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> status;    // "todo", "in-progress" or "done"
  std::optional<std::string> priority;  // "low", "medium" or "high"
  std::optional<std::string> parent_task_id;
  std::optional<Moment> due_date, start_time, end_time, completed_at, recurrence_end_date, moved_to_column_at;
  std::optional<Moment> created_at, updated_at, deleted_at;
  std::optional<std::int64_t> version;
  std::optional<bool> synced;
  Json extra = Json::object();

  // Throws brindle::Error("invalid_record") for a field of the wrong type, an unknown status or
  // priority, a moment that does not parse ("Task.status must be one of todo, in-progress, done"),
  // or a `github_url` that is neither empty nor an http(s) address.
  static Task from_json(const Json& record);
  Json to_json() const;

  bool live() const { return !deleted_at.has_value(); }
};

// A backend row of `tasks_decrypted` in its local form: empty columns absent, every moment
// (created_at, updated_at, deleted_at, due_date, start_time, end_time, completed_at,
// recurrence_end_date, moved_to_column_at) normalised, recurrence_exceptions [] when absent,
// synced true; a `github_url` that is no http(s) address is left out (logged).
Json transform_supabase_task(const Json& row);

}  // namespace brindle::planning
