// MaintainedFigures: the dashboard's and analytics page's counts for the signed-in user, kept up
// to date as the local tasks and notes are written instead of recounted on each request.
//
// Recounting decodes every stored task of the user (about 11 µs each), so a request would grow
// with the data: ten thousand tasks made the dashboard a hundred times slower than a hundred.
// Here each write to the `tasks` or `notes` table (whatever store or sync made it: the table
// reports it, see Table::watch) takes the old record's share away and adds the new one's; a
// request then reads the counts, plus the few records its lists show (the three earliest due
// tasks, the three latest notes), by key.
//
// The counts are for one user in one zone: the first request, a request for another user or
// zone, and any write rolled back since the last request (the counts may have followed a write
// that never landed) rebuild them from the records, once. Nothing here depends on the current
// moment: today, this week and the streak are decided when a figure is read.
//
// Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "insight/dashboard.h"
#include "insight/task_tally.h"
#include "store/database.h"

namespace brindle::insight {

class MaintainedFigures {
 public:
  // Watches db.tasks and db.notes from now on; `db` must outlive this object.
  explicit MaintainedFigures(store::BrindleDB& db);

  // Brings the figures to `user_id` in `zone` (rebuilding them when needed, see above).
  void prepare(const std::string& user_id, const TimeZone& zone);

  // After prepare(): the tally, and the lists' records read from the tables.
  const TaskTally& tally() const { return *tally_; }
  std::vector<Json> earliest_due(std::size_t n);
  std::vector<Json> latest_notes(std::size_t n);
  std::size_t notes_count() const { return note_keys_.size(); }

  // How many times the figures were rebuilt from the records (for tests and the benchmark).
  std::uint64_t rebuilds() const { return rebuilds_; }

 private:
  void rebuild(const std::string& user_id, const TimeZone& zone);
  void on_task(const Json& key, const Json* record);
  void on_note(const Json& key, const Json* record);
  bool mine(const Json& record) const;

  store::BrindleDB& db_;
  std::string user_;  // "" until the first prepare(), and after a clear()
  std::optional<TaskTally> tally_;
  std::uint64_t undone_seen_ = 0;
  std::uint64_t rebuilds_ = 0;
  // What each counted record brought, to take it back when it changes or goes.
  std::unordered_map<std::string, TaskShare> shares_;
  std::set<OrderKey> due_;  // tasks not done with a due date
  std::unordered_map<std::string, OrderKey> note_keys_;
  std::set<OrderKey> notes_by_update_;
  store::Table::Watch tasks_watch_, notes_watch_;
};

}  // namespace brindle::insight
