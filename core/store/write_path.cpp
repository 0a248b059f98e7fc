/*
 * Shapes records for the backend. The local synced flag is dropped first, then string fields with
 * moment names are reparsed and rewritten by the moment helpers.
 */
#include "store/write_path.h"

#include "store/moment.h"

namespace brindle::store {

bool is_moment_field(std::string_view name) {
  // The length test keeps a bare "_at" from counting as a moment field, while "created_at"
  // qualifies.
  if (name.size() > 3 && name.substr(name.size() - 3) == "_at") return true;
  return name == "due_date" || name == "start_time" || name == "end_time" || name == "timestamp" ||
         name == "reminder_time";
}

nlohmann::json remove_local_fields(const nlohmann::json& record) {
  nlohmann::json out = record;
  if (out.is_object()) out.erase("synced");
  return out;
}

nlohmann::json serialize_dates(const nlohmann::json& record) {
  if (!record.is_object()) return record;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : record.items()) {
    if (value.is_string() && is_moment_field(key)) {
      // Text that does not parse falls through and is copied unchanged below.
      if (auto m = parse_iso8601(value.get<std::string>())) {
        out[key] = format_iso8601(*m);
        continue;
      }
    }
    out[key] = value;
  }
  return out;
}

nlohmann::json prepare_for_supabase(const nlohmann::json& record) { return serialize_dates(remove_local_fields(record)); }

}  // namespace brindle::store
