/*
 * Implements the debug page's view of the signed-in user's sync queue and local records. Every
 * public method starts from user(), which throws when nobody is signed in, and keeps only the
 * queue entries that pass owns. Wipes match each record's queue key against the entity ids of the
 * queued entries to find records with pending writes. clear_queue and clear_local_data each run
 * inside one database transaction, so a failure removes nothing.
 */
#include "store/diagnostics.h"

#include <set>
#include <utility>

#include "bridge/error.h"

namespace brindle::store {

using Json = nlohmann::json;

namespace {

struct Wiped {
  const char* name;
  // The field naming the record's owner and the queue key its writes are filed under: the
  // record's id, or "<owner>|<folder>" for a folder link.
  const char* link_owner = nullptr;
};

const Wiped kWiped[] = {{"tasks"}, {"notes"}, {"folders"}, {"task_folders", "task_id"}, {"note_folders", "note_id"}};

// An absent or non-string field reads as empty text; since user() never answers an empty id, a
// record without a user_id never matches.
std::string text(const Json& r, const char* field) {
  return r.contains(field) && r[field].is_string() ? r[field].get<std::string>() : std::string();
}

// For example, a task_folders row {task_id:"t1", folder_id:"f2"} gives "t1|f2".
std::string queue_key(const Json& r, const Wiped& t) {
  if (t.link_owner == nullptr) return text(r, "id");
  return text(r, t.link_owner) + "|" + text(r, "folder_id");
}

}  // namespace

Json queue_entry_json(const QueueEntry& e) {
  return {{"id", e.id},           {"entity_type", e.entity_type}, {"entity_id", e.entity_id},
          {"operation", e.operation}, {"data", e.data},           {"timestamp", e.timestamp},
          {"retry_count", e.retry_count}};
}

Diagnostics::Diagnostics(BrindleDB& db, std::function<std::string()> user_id)
    : db_(db), user_id_(std::move(user_id)) {}

const std::vector<std::string>& Diagnostics::wiped_tables() {
  static const std::vector<std::string> names = {"tasks", "notes", "folders", "task_folders", "note_folders",
                                                 "syncQueue"};
  return names;
}

std::string Diagnostics::user() {
  // An empty function and an empty answer both count as nobody signed in.
  std::string uid = user_id_ ? user_id_() : std::string();
  if (uid.empty()) throw Error("not_authenticated", "User not authenticated");
  return uid;
}

// The replay's rule: an entry is the signed-in user's unless its data names someone else.
bool Diagnostics::owns(const QueueEntry& e, const std::string& uid) const {
  // An entry without a data object, without user_id, or with a non-string user_id counts as the
  // user's.
  return !(e.data.is_object() && e.data.contains("user_id") && e.data["user_id"].is_string() &&
           e.data["user_id"].get<std::string>() != uid);
}

std::vector<QueueEntry> Diagnostics::queue_entries() {
  const std::string uid = user();
  std::vector<QueueEntry> out;
  for (const Json& r : db_.syncQueue.all()) {
    QueueEntry e = QueueEntry::from_record(r);
    if (owns(e, uid)) out.push_back(std::move(e));
  }
  return out;
}

std::size_t Diagnostics::clear_queue() {
  return db_.transaction([&] {
    std::vector<Json> keys;
    // queue_entries throws before anything is removed when nobody is signed in; the owned ids are
    // then removed in one bulk call.
    for (const QueueEntry& e : queue_entries()) keys.emplace_back(e.id);
    db_.syncQueue.bulk_remove(keys);
    return keys.size();
  });
}

PendingWrites Diagnostics::pending_writes() {
  const std::string uid = user();
  PendingWrites p;
  std::set<std::string> queued;
  for (const QueueEntry& e : queue_entries()) {
    ++p.entries;
    queued.insert(e.entity_id);
  }
  // records counts records, not writes: a task with three queued writes adds 3 to entries but 1 to
  // records.
  for (const Wiped& t : kWiped) {
    for (const Json& r : db_.table(t.name).scan([&](const Json& r) { return text(r, "user_id") == uid; }))
      if (queued.count(queue_key(r, t))) ++p.records;
  }
  return p;
}

WipeReport Diagnostics::clear_local_data(bool discard_queued) {
  const std::string uid = user();
  return db_.transaction([&] {
    WipeReport report;
    const std::vector<QueueEntry> entries = queue_entries();
    std::set<std::string> queued;
    // With discard_queued set, queued stays empty, so every record of the user is removed.
    if (!discard_queued)
      for (const QueueEntry& e : entries) queued.insert(e.entity_id);
    for (const Wiped& t : kWiped) {
      Table& table = db_.table(t.name);
      std::vector<Json> keys;
      for (const Json& r : table.scan([&](const Json& r) { return text(r, "user_id") == uid; })) {
        if (queued.count(queue_key(r, t))) {
          ++report.kept_records;
          continue;
        }
        // at throws for a record without an id, which ends the transaction with nothing removed.
        keys.push_back(r.at("id"));
      }
      table.bulk_remove(keys);
      report.removed.emplace_back(t.name, keys.size());
    }
    if (discard_queued) {
      std::vector<Json> keys;
      for (const QueueEntry& e : entries) keys.emplace_back(e.id);
      db_.syncQueue.bulk_remove(keys);
      report.removed.emplace_back("syncQueue", keys.size());
    } else {
      report.kept_entries = entries.size();
      // syncQueue is still reported, with 0, so the report always names the same six tables in the
      // same order.
      report.removed.emplace_back("syncQueue", 0);
    }
    return report;
  });
}

}  // namespace brindle::store
