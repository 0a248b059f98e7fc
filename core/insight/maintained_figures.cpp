#include "insight/maintained_figures.h"

#include <sqlite3.h>

#include <cstring>

#include "bridge/error.h"
#include "store/store_context.h"

namespace brindle::insight {

namespace {

// Past this many rows written beyond those counted, reading them back costs about what a
// rebuild does, and the rebuild keeps the noted rows from growing without bound.
constexpr std::size_t kMostWrittenRows = 1000;

std::optional<OrderKey> due_entry(const std::string& id, const TaskShare& s) {
  if (s.status == TaskShare::Status::kDone || !s.due) return std::nullopt;
  return OrderKey{*s.due, id};
}

// A stored record; an unreadable one reads as an empty object (it counts for nothing).
Json parse_record(std::string_view text) {
  Json r = Json::parse(text, nullptr, false);
  return r.is_object() ? r : Json::object();
}

}  // namespace

MaintainedFigures::MaintainedFigures(store::BrindleDB& db) : db_(db) {
  if (sqlite3_update_hook(db_.sqlite().get(), &MaintainedFigures::on_row, this) != nullptr) {
    // Another instance watches this connection already: it keeps the hook.
    sqlite3_update_hook(db_.sqlite().get(), &MaintainedFigures::on_row,
                        sqlite3_update_hook(db_.sqlite().get(), nullptr, nullptr));
    throw Error("internal", "The dashboard figures are already kept for this database");
  }
}

MaintainedFigures::~MaintainedFigures() {
  void* current = sqlite3_update_hook(db_.sqlite().get(), nullptr, nullptr);
  if (current != this) sqlite3_update_hook(db_.sqlite().get(), &MaintainedFigures::on_row, current);
}

// Called by SQLite inside the write: it may not touch the connection, so it only notes the row.
void MaintainedFigures::on_row(void* self, int, const char* database, const char* table, long long rowid) {
  auto& f = *static_cast<MaintainedFigures*>(self);
  if (f.user_.empty() || std::strcmp(database, "main") != 0) return;
  if (std::strcmp(table, "tasks") == 0) f.written_tasks_.insert(rowid);
  else if (std::strcmp(table, "notes") == 0) f.written_notes_.insert(rowid);
  else return;
  if (f.written_tasks_.size() > f.tasks_.size() + kMostWrittenRows ||
      f.written_notes_.size() > f.notes_.size() + kMostWrittenRows) {
    f.user_.clear();
    f.written_tasks_.clear();
    f.written_notes_.clear();
  }
}

bool MaintainedFigures::mine(const Json& record) const {
  return store::text_of(record, "user_id") == user_ && store::is_live(record);
}

void MaintainedFigures::prepare(const std::string& user_id, const TimeZone& zone) {
  // A table emptied at one stroke reports no row: seen as an empty table while something counts.
  auto emptied = [&](const char* table, bool counting) {
    return counting && db_.sqlite().query_int(std::string("SELECT NOT EXISTS (SELECT 1 FROM ") + table + ")") != 0;
  };
  if (user_.empty() || user_ != user_id || !tally_ || tally_->zone().name() != zone.name() ||
      emptied("tasks", !tasks_.empty()) || emptied("notes", !notes_.empty())) {
    rebuild(user_id, zone);
    return;
  }
  catch_up();
}

void MaintainedFigures::rebuild(const std::string& user_id, const TimeZone& zone) {
  user_.clear();  // a failure below leaves the figures to be rebuilt by the next request
  tally_.emplace(zone);
  tasks_.clear();
  task_at_.clear();
  due_.clear();
  notes_.clear();
  note_at_.clear();
  notes_by_update_.clear();
  written_tasks_.clear();
  written_notes_.clear();
  const std::string owner = user_id;
  user_ = user_id;  // mine() compares with it
  try {
    for (const char* table : {"tasks", "notes"}) {
      store::Statement s = db_.sqlite().prepare(std::string("SELECT rowid, id, record FROM ") + table + " WHERE user_id = ?");
      s.bind_text(1, owner);
      while (s.step()) {
        const Json record = parse_record(s.column_text(2));
        if (!mine(record)) continue;
        const std::string id(s.column_text(1));
        if (table[0] == 't') count_task(s.column_int(0), id, record);
        else count_note(s.column_int(0), id, record);
      }
    }
  } catch (...) {
    user_.clear();
    throw;
  }
  ++rebuilds_;
}

void MaintainedFigures::catch_up() {
  for (const char* table : {"tasks", "notes"}) {
    const bool is_tasks = table[0] == 't';
    auto& written = is_tasks ? written_tasks_ : written_notes_;
    if (written.empty()) continue;
    store::Statement s = db_.sqlite().prepare(std::string("SELECT id, record FROM ") + table + " WHERE rowid = ?");
    for (const std::int64_t rowid : written) {
      auto& at = is_tasks ? task_at_ : note_at_;
      // What was counted at this row goes first (a row may now hold another record, or none).
      if (auto was = at.find(rowid); was != at.end()) {
        const std::string id = was->second;
        is_tasks ? forget_task(id) : forget_note(id);
      }
      s.bind_int(1, rowid);
      if (s.step()) {
        const std::string id(s.column_text(0));
        const Json record = parse_record(s.column_text(1));
        // The same record counted at another row (a replacement moves it to a new one).
        is_tasks ? forget_task(id) : forget_note(id);
        if (mine(record)) is_tasks ? count_task(rowid, id, record) : count_note(rowid, id, record);
      }
      s.reset();
    }
    written.clear();
  }
}

void MaintainedFigures::count_task(std::int64_t rowid, const std::string& id, const Json& record) {
  const TaskShare share = share_of(record);
  tally_->apply(share, +1);
  if (auto k = due_entry(id, share)) due_.insert(*k);
  tasks_[id] = Counted{share, rowid};
  task_at_[rowid] = id;
}

void MaintainedFigures::forget_task(const std::string& id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  tally_->apply(it->second.share, -1);
  if (auto k = due_entry(id, it->second.share)) due_.erase(*k);
  task_at_.erase(it->second.rowid);
  tasks_.erase(it);
}

void MaintainedFigures::count_note(std::int64_t rowid, const std::string& id, const Json& record) {
  OrderKey key = updated_key(record);
  key.second = id;
  notes_by_update_.insert(key);
  notes_[id] = CountedNote{key, rowid};
  note_at_[rowid] = id;
}

void MaintainedFigures::forget_note(const std::string& id) {
  auto it = notes_.find(id);
  if (it == notes_.end()) return;
  notes_by_update_.erase(it->second.key);
  note_at_.erase(it->second.rowid);
  notes_.erase(it);
}

std::vector<Json> MaintainedFigures::earliest_due(std::size_t n) {
  std::vector<Json> out;
  for (auto it = due_.begin(); it != due_.end() && out.size() < n; ++it)
    if (auto t = db_.tasks.get(it->second)) out.push_back(std::move(*t));
  return out;
}

std::vector<Json> MaintainedFigures::latest_notes(std::size_t n) {
  std::vector<Json> out;
  for (auto it = notes_by_update_.rbegin(); it != notes_by_update_.rend() && out.size() < n; ++it)
    if (auto note = db_.notes.get(it->second)) out.push_back(std::move(*note));
  return out;
}

}  // namespace brindle::insight
