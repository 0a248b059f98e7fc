// MaintainedFigures: the dashboard's and analytics page's counts for the signed-in user, kept up
// to date as the local tasks and notes are written instead of recounted on each request.
//
// Recounting decodes every stored task of the user (about 11 µs each), so a request would grow
// with the data: ten thousand tasks made the dashboard a hundred times slower than a hundred.
// Here SQLite reports each row of `tasks` and `notes` that a write touches, whatever store or
// sync made it (its update hook: only the row's number is noted, the write itself costs nothing
// more). The next request re-reads just those rows: each one's old share is taken away and its
// current one added, and a request then reads counts, plus the few records its lists show (the
// three earliest due tasks, the three latest notes) by key. A row is read back as it stands
// once the write is over, so a transaction rolled back leaves nothing behind either.
//
// The counts are for one user in one zone: the first request, and a request for another user or
// zone, rebuild them from the records, once (also when so many rows changed that reading them
// back would cost as much, and after the table was emptied at one stroke, which SQLite does not
// report row by row). Nothing here depends on the current moment: today, this week and the
// streak are decided when a figure is read.
//
// The update hook is the connection's only one: building a second MaintainedFigures on the same
// database throws.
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
  ~MaintainedFigures();
  MaintainedFigures(const MaintainedFigures&) = delete;
  MaintainedFigures& operator=(const MaintainedFigures&) = delete;

  // Brings the figures to `user_id` in `zone` (rebuilding them when needed, see above).
  void prepare(const std::string& user_id, const TimeZone& zone);

  // After prepare(): the tally, and the lists' records read from the tables.
  const TaskTally& tally() const { return *tally_; }
  std::vector<Json> earliest_due(std::size_t n);
  std::vector<Json> latest_notes(std::size_t n);
  std::size_t notes_count() const { return notes_.size(); }

  // How many times the figures were rebuilt from the records (for tests and the benchmark).
  std::uint64_t rebuilds() const { return rebuilds_; }

 private:
  static void on_row(void* self, int op, const char* database, const char* table, long long rowid);  // SQLite's hook
  void rebuild(const std::string& user_id, const TimeZone& zone);
  // Reads the rows written since the last request back into the counts.
  void catch_up();
  bool mine(const Json& record) const;
  void count_task(std::int64_t rowid, const std::string& id, const Json& record);
  void count_note(std::int64_t rowid, const std::string& id, const Json& record);
  void forget_task(const std::string& id);
  void forget_note(const std::string& id);

  store::BrindleDB& db_;
  std::string user_;  // "" until the first prepare(), and when a rebuild is due
  std::optional<TaskTally> tally_;
  std::uint64_t rebuilds_ = 0;
  // Rows written since the last request (SQLite's row numbers).
  std::set<std::int64_t> written_tasks_, written_notes_;
  // What each counted record brought, to take it back when it changes or goes, and where it is.
  struct Counted {
    TaskShare share;
    std::int64_t rowid = 0;
  };
  std::unordered_map<std::string, Counted> tasks_;
  std::unordered_map<std::int64_t, std::string> task_at_;
  std::set<OrderKey> due_;  // tasks not done with a due date
  struct CountedNote {
    OrderKey key;
    std::int64_t rowid = 0;
  };
  std::unordered_map<std::string, CountedNote> notes_;
  std::unordered_map<std::int64_t, std::string> note_at_;
  std::set<OrderKey> notes_by_update_;
};

}  // namespace brindle::insight
