/*
 * Converts a reminder between its JSON record and the Reminder struct, and turns a backend row
 * into its local form. from_json takes each named field out of a copy of the record as it reads
 * it, so whatever is left lands in extra. to_json starts from extra and writes the named fields
 * back over it, which keeps unnamed fields through a read-and-write round trip.
 */
#include "planning/reminder.h"

#include <algorithm>
#include <iterator>

#include "store/record_fields.h"

namespace brindle::planning {

namespace f = store::fields;

Reminder Reminder::from_json(const Json& record) {
  if (!record.is_object()) throw Error(f::kInvalidRecord, "Reminder must be an object");
  Reminder r;
  Json rest = record;
  const char* k = "Reminder";
  r.id = f::take_text(rest, k, "id");
  r.user_id = f::take_text(rest, k, "user_id");
  r.task_id = f::take_text(rest, k, "task_id");
  r.reminder_time = f::take_moment(rest, k, "reminder_time");
  r.notification_type = f::take_text(rest, k, "notification_type");
  r.is_sent = f::take_bool(rest, k, "is_sent");
  r.is_dismissed = f::take_bool(rest, k, "is_dismissed");
  r.created_at = f::take_moment(rest, k, "created_at");
  r.updated_at = f::take_moment(rest, k, "updated_at");
  r.synced = f::take_bool(rest, k, "synced");
  // Only a present notification_type is checked, by exact match against the three listed texts, so
  // "Email" with a capital fails; an absent one passes and is left for the caller to default.
  if (r.notification_type &&
      std::none_of(std::begin(kNotificationTypes), std::end(kNotificationTypes),
                   [&](const char* t) { return *r.notification_type == t; }))
    f::fail(k, "notification_type", "must be one of browser, email, both");
  r.extra = std::move(rest);
  return r;
}

Json Reminder::to_json() const {
  Json out = extra;
  f::put(out, "id", id);
  f::put(out, "user_id", user_id);
  f::put(out, "task_id", task_id);
  f::put(out, "reminder_time", reminder_time);
  f::put(out, "notification_type", notification_type);
  f::put(out, "is_sent", is_sent);
  f::put(out, "is_dismissed", is_dismissed);
  f::put(out, "created_at", created_at);
  f::put(out, "updated_at", updated_at);
  f::put(out, "synced", synced);
  return out;
}

Json transform_supabase_reminder(const Json& row) {
  // Null columns are dropped before parsing, so they come out absent rather than null; synced is
  // forced true because the row came from the backend.
  Reminder r = Reminder::from_json(f::without_nulls(row));
  r.synced = true;
  return r.to_json();
}

}  // namespace brindle::planning
