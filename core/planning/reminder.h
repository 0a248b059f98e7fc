// Reminder: one alert about one task at a chosen moment, as kept in the local `reminders` table
// and sent to the backend's `reminders`. Reminders carry no version and are never soft-deleted:
// deleting removes the record. Fields the core does not name stay in `extra`, so a record read
// and written again is the same JSON object. Pure values, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "store/moment.h"

namespace brindle::planning {

using Json = nlohmann::json;

inline constexpr const char* kNotificationTypes[] = {"browser", "email", "both"};

struct Reminder {
  std::optional<std::string> id;
  std::optional<std::string> user_id;
  std::optional<std::string> task_id;
  std::optional<Moment> reminder_time;
  std::optional<std::string> notification_type;  // "browser", "email" or "both"
  std::optional<bool> is_sent, is_dismissed;
  std::optional<Moment> created_at, updated_at;
  std::optional<bool> synced;
  Json extra = Json::object();

  // Throws brindle::Error("invalid_record") for a field of the wrong type, an unknown
  // notification type or a moment that does not parse.
  static Reminder from_json(const Json& record);
  Json to_json() const;
};

// A backend row in its local form: empty columns absent, moments normalised, synced true.
Json transform_supabase_reminder(const Json& row);

}  // namespace brindle::planning
