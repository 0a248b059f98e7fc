// SyncQueue: the writes that did not reach the backend (the `syncQueue` table) and their replay.
//
// A store that writes offline (or whose remote attempt failed) stores the record and the queue
// entry in one local transaction, so a crash never leaves one without the other:
//
//   queue.write_and_enqueue(db.tasks, task, "task", "create", task);
//   // or, inside a transaction of the store's own:
//   db.transaction([&] { db.tasks.put(task); queue.enqueue("task", task["id"], "update", task); });
//
// A replay sends one entity type's entries in queue order, one at a time, through the store's
// sender; an accepted entry is removed, a refused one has its retry_count raised and, after the
// fourth failure, is dropped with an error toast naming the record. A replay never throws.
//
// Stale entries: after the backend accepted a newer write of a record, the store calls
// supersede(); queued writes of that record that are provably older (lower `version`, or earlier
// `updated_at`) are removed, so a later replay can never put an old copy over the accepted one.
//
// Core thread only (the local database's rule).
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/database.h"

namespace brindle::store {

struct QueueEntry {
  std::int64_t id = 0;
  std::string entity_type;  // "task", "note", "board", ...
  std::string entity_id;
  std::string operation;    // "create", "update" or "delete"
  nlohmann::json data;      // the record (or change) in its local form
  std::string timestamp;    // ISO 8601 moment of queueing
  int retry_count = 0;

  static QueueEntry from_record(const nlohmann::json& record);
};

struct ReplayOptions {
  // The signed-in user: without one nothing is replayed; entries whose data names another user
  // are left alone.
  std::string user_id;
  // The owner of an entry whose data names none (the store's local record says); "" for unknown,
  // which replays it for the signed-in user.
  std::function<std::string(const QueueEntry&)> owner_of;
  // Failures counted and the entry dropped after `max_attempts` (tasks, notes). When false, a
  // failure leaves the entry as it is, retry_count untouched, for ever (boards, columns).
  bool limit_attempts = true;
  int max_attempts = 4;
  // A store's own rule for entries that must not be sent; true removes the entry unsent.
  std::function<bool(const QueueEntry&)> is_stale;
  // When set, accepted entries are finished in batches of `batch_size` rather than one by one:
  // `finish_batch` gets the accepted entries (after their sends) and may do one network round for
  // all of them (a read-back); the local writes it answers run in the same transaction as the
  // removal of those entries. It should not throw; if it does, the entries are still removed
  // (the backend accepted them) and nothing else is written. A crash before the commit leaves
  // the entries queued, and the backend's upsert by key takes them again.
  using LocalWrites = std::function<void()>;
  std::function<boost::asio::awaitable<LocalWrites>(const std::vector<QueueEntry>&)> finish_batch;
  std::size_t batch_size = 100;
};

struct ReplayReport {
  int sent = 0;       // accepted and removed
  int failed = 0;     // refused and kept
  int dropped = 0;    // refused for the last time and removed (one toast each)
  int stale = 0;      // removed unsent as stale
  bool stopped = false;  // no user, or the queue could not be read
};

class SyncQueue {
 public:
  // Sends one entry to the backend; true when the backend accepted it. May throw (a failure).
  using Sender = std::function<boost::asio::awaitable<bool>(const QueueEntry&)>;
  // Emits an event to the pages ("toast" {type, message}).
  using Notify = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  explicit SyncQueue(BrindleDB& db, Notify notify = {}, std::function<std::string()> now_iso = {});

  // Adds an entry with timestamp now and retry_count 0 and returns its id. Joins a transaction
  // that is open on the database. Throws brindle::Error when the local write fails.
  std::int64_t enqueue(const std::string& entity_type, const std::string& entity_id, const std::string& operation,
                       const nlohmann::json& data);
  // Puts `record` in `table` and queues the entry, in one transaction: both or neither.
  std::int64_t write_and_enqueue(Table& table, const nlohmann::json& record, const std::string& entity_type,
                                 const std::string& operation, const nlohmann::json& data);

  // The backend has just accepted `accepted` (the record as sent) for this record by `operation`.
  // Removes the queued entries it makes stale and returns how many: every entry of the record when
  // the accepted write is a delete; otherwise create and update entries whose data is older
  // (version lower or equal, or, without versions, updated_at earlier or equal). Entries that may
  // be newer than the accepted write are kept. Throws brindle::Error when the local write fails.
  std::size_t supersede(const std::string& entity_type, const std::string& entity_id, const nlohmann::json& accepted,
                        const std::string& operation);

  // The entries of one type, in queue order.
  std::vector<QueueEntry> entries(const std::string& entity_type);

  // Replays the entries of `entity_type` (see the header comment). Never throws.
  boost::asio::awaitable<ReplayReport> replay(std::string entity_type, Sender sender, ReplayOptions options);

  // Where the replay learns whether a send reached the backend (BackendClient::unanswered). With
  // it, only the backend's refusals count towards `max_attempts`: an entry is never dropped
  // because the network or the backend was down. Without it, every failure counts.
  void count_unanswered_by(std::function<std::uint64_t()> unanswered) { unanswered_ = std::move(unanswered); }

  // The drop toast: Synchronisation échouée — Les modifications de "<title>" n'ont pas pu être
  // sauvegardées. (the entity id when the data has no title).
  static std::string drop_message(const QueueEntry& entry);

 private:
  boost::asio::awaitable<void> finish_batch(std::vector<QueueEntry>& batch, const ReplayOptions& options,
                                            ReplayReport& report);
  std::string now() const;
  BrindleDB& db_;
  Notify notify_;
  std::function<std::string()> now_iso_;
  std::function<std::uint64_t()> unanswered_;
};

}  // namespace brindle::store
