/*
 * Reads one user's live records from a Table, either by id, one get per id with owner and liveness
 * checked in code, or all at once through one SQL filter.
 */
#include "store/live_records.h"

#include "store/store_context.h"

namespace brindle::store {

std::vector<Json> live_records(Table& table, const std::string& user_id, const std::vector<std::string>& ids) {
  std::vector<Json> out;
  for (const auto& id : ids) {
    auto r = table.get(id);
    // A missing, foreign or deleted record is skipped; the output keeps the order of `ids`, and a
    // duplicated id appears twice.
    if (r && text_of(*r, "user_id") == user_id && is_live(*r)) out.push_back(std::move(*r));
  }
  return out;
}

std::vector<Json> all_live_records(Table& table, const std::string& user_id) {
  // Here the live check is the SQL condition deleted_at IS NULL, and newest first means descending
  // rowid.
  return table.select("WHERE r.\"user_id\" = ? AND r.\"deleted_at\" IS NULL ORDER BY r.rowid DESC", {SqlValue{user_id}});
}

}  // namespace brindle::store
