#include "insight/maintained_figures.h"

#include "notes/store_context.h"

namespace brindle::insight {

using store::Query;

namespace {

std::optional<OrderKey> due_entry(const std::string& id, const TaskShare& s) {
  if (s.status == TaskShare::Status::kDone || !s.due) return std::nullopt;
  return OrderKey{*s.due, id};
}

}  // namespace

MaintainedFigures::MaintainedFigures(store::BrindleDB& db) : db_(db) {
  tasks_watch_ = db_.tasks.watch([this](const Json& key, const Json* record) { on_task(key, record); });
  notes_watch_ = db_.notes.watch([this](const Json& key, const Json* record) { on_note(key, record); });
}

bool MaintainedFigures::mine(const Json& record) const {
  return notes::text_of(record, "user_id") == user_ && notes::is_live(record);
}

void MaintainedFigures::prepare(const std::string& user_id, const TimeZone& zone) {
  if (user_.empty() || user_ != user_id || !tally_ || tally_->zone().name() != zone.name() ||
      db_.sqlite().writes_undone() != undone_seen_)
    rebuild(user_id, zone);
}

void MaintainedFigures::rebuild(const std::string& user_id, const TimeZone& zone) {
  user_.clear();  // a failure below leaves the figures to be rebuilt by the next request
  tally_.emplace(zone);
  shares_.clear();
  due_.clear();
  note_keys_.clear();
  notes_by_update_.clear();
  undone_seen_ = db_.sqlite().writes_undone();
  for (const auto& t : db_.tasks.query(Query::where("user_id").equals(user_id).where_filter(notes::is_live))) {
    const std::string id = notes::text_of(t, "id");
    const TaskShare s = share_of(t);
    tally_->apply(s, +1);
    if (auto k = due_entry(id, s)) due_.insert(*k);
    shares_.emplace(id, s);
  }
  for (const auto& n : db_.notes.query(Query::where("user_id").equals(user_id).where_filter(notes::is_live))) {
    const OrderKey k = updated_key(n);
    notes_by_update_.insert(k);
    note_keys_.emplace(k.second, k);
  }
  user_ = user_id;
  ++rebuilds_;
}

void MaintainedFigures::on_task(const Json& key, const Json* record) {
  if (user_.empty()) return;
  if (key.is_null()) {  // the table was emptied
    user_.clear();
    return;
  }
  if (!key.is_string()) return;
  const std::string id = key.get<std::string>();
  if (auto old = shares_.find(id); old != shares_.end()) {
    tally_->apply(old->second, -1);
    if (auto k = due_entry(id, old->second)) due_.erase(*k);
    shares_.erase(old);
  }
  if (!record || !mine(*record)) return;
  const TaskShare s = share_of(*record);
  tally_->apply(s, +1);
  if (auto k = due_entry(id, s)) due_.insert(*k);
  shares_.emplace(id, s);
}

void MaintainedFigures::on_note(const Json& key, const Json* record) {
  if (user_.empty()) return;
  if (key.is_null()) {
    user_.clear();
    return;
  }
  if (!key.is_string()) return;
  const std::string id = key.get<std::string>();
  if (auto old = note_keys_.find(id); old != note_keys_.end()) {
    notes_by_update_.erase(old->second);
    note_keys_.erase(old);
  }
  if (!record || !mine(*record)) return;
  const OrderKey k = updated_key(*record);
  notes_by_update_.insert(k);
  note_keys_.emplace(id, k);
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
