// The stamp of an edit, one rule for every store: an edit made on top of a stored copy is dated
// after that copy, carries the next version and is unsynced until the backend accepts it.
//
// Why "after the copy": conflicts are decided by edit time everywhere (the last write wins), and a
// clock that went back, or two writes in the same millisecond, must never make an edit lose to
// (or be mistaken in the queue for) the copy it was made on. Pure functions, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "store/moment.h"

namespace brindle::store {

// The time of an edit made on top of `old`: now, but always after `old`'s own edit time.
inline Moment edit_time(const nlohmann::json& old, Moment now) {
  if (old.is_object()) {
    auto it = old.find("updated_at");
    if (it != old.end() && it->is_string())
      if (auto before = parse_iso8601(it->get<std::string>()); before && now <= *before)
        return *before + std::chrono::milliseconds(1);
  }
  return now;
}

// Stamps `record`, a change of the stored `old`: `updated_at` from edit_time, `version` one past
// `old`'s when the record kind carries versions (old has one), and `synced` false.
inline void stamp_change(const nlohmann::json& old, nlohmann::json& record, Moment now) {
  record["updated_at"] = format_iso8601(edit_time(old, now));
  if (old.is_object() && old.contains("version") && old["version"].is_number_integer())
    record["version"] = old["version"].get<std::int64_t>() + 1;
  record["synced"] = false;
}

}  // namespace brindle::store
