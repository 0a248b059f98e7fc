/*
 * Keeps the writes not yet delivered to the backend as rows of the local syncQueue table and
 * replays them. enqueue and write_and_enqueue add rows, the second in the same transaction as the
 * record's own write. supersede removes the rows that an accepted write makes older. replay lists
 * one type's rows, reads each one again and sends it through the caller's sender, then removes,
 * counts, retries or drops it by the answer. When finish_batch is set, accepted rows are removed
 * in batches, in one transaction with the local writes that the batch callback returns.
 */
#include "store/sync_queue.h"

#include <spdlog/spdlog.h>

#include "store/moment.h"

namespace brindle::store {

namespace asio = boost::asio;
using Json = nlohmann::json;

QueueEntry QueueEntry::from_record(const Json& r) {
  QueueEntry e;
  // value() gives the default only when a key is absent. timestamp and retry_count are also
  // checked for type, so a non-string or non-integer there reads as "" or 0.
  e.id = r.value("id", std::int64_t{0});
  e.entity_type = r.value("entity_type", std::string());
  e.entity_id = r.value("entity_id", std::string());
  e.operation = r.value("operation", std::string());
  e.data = r.value("data", Json(nullptr));
  e.timestamp = r.contains("timestamp") && r["timestamp"].is_string() ? r["timestamp"].get<std::string>() : std::string();
  e.retry_count = r.contains("retry_count") && r["retry_count"].is_number_integer() ? r["retry_count"].get<int>() : 0;
  return e;
}

SyncQueue::SyncQueue(BrindleDB& db, Notify notify, std::function<std::string()> now_iso)
    : db_(db), notify_(std::move(notify)), now_iso_(std::move(now_iso)) {}

std::string SyncQueue::now() const {
  // An injected clock, when given, replaces the system clock, so the timestamps it stamps can be
  // fixed.
  if (now_iso_) return now_iso_();
  return format_iso8601(std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

std::int64_t SyncQueue::enqueue(const std::string& entity_type, const std::string& entity_id, const std::string& operation,
                                const Json& data) {
  Json key = db_.syncQueue.add({{"entity_type", entity_type},
                                {"entity_id", entity_id},
                                {"operation", operation},
                                {"data", data},
                                {"timestamp", now()},
                                {"retry_count", 0}});
  // The key that add() assigned becomes the entry's id, the one replay and supersede remove by.
  return key.get<std::int64_t>();
}

std::int64_t SyncQueue::write_and_enqueue(Table& table, const Json& record, const std::string& entity_type,
                                          const std::string& operation, const Json& data) {
  // enqueue runs inside this transaction, so a failed queue write also takes back the table write.
  // The entity id is the record's own "id".
  return db_.transaction([&] {
    table.put(record);
    return enqueue(entity_type, record.value("id", std::string()), operation, data);
  });
}

namespace {

// -1: a is older than b; 0: same; 1: newer; nullopt: cannot tell.
std::optional<int> compare_versions(const Json& a, const Json& b) {
  // A numeric version on both sides decides first: queued version 3 against accepted 5 gives -1.
  // Only when either side lacks one are the updated_at strings compared.
  if (a.is_object() && b.is_object() && a.contains("version") && b.contains("version") &&
      a["version"].is_number() && b["version"].is_number()) {
    double x = a["version"].get<double>(), y = b["version"].get<double>();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.is_object() && b.is_object() && a.contains("updated_at") && b.contains("updated_at") &&
      a["updated_at"].is_string() && b["updated_at"].is_string()) {
    auto x = parse_iso8601(a["updated_at"].get<std::string>()), y = parse_iso8601(b["updated_at"].get<std::string>());
    // If either timestamp fails to parse, the order stays unknown (nullopt), and supersede keeps
    // the entry.
    if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
  }
  return std::nullopt;
}

}  // namespace

std::size_t SyncQueue::supersede(const std::string& entity_type, const std::string& entity_id, const Json& accepted,
                                 const std::string& operation) {
  // The look-up goes by entity_id alone; entries of other types with the same id are skipped just
  // below.
  auto rows = db_.syncQueue.query(Query::where("entity_id").equals(entity_id));
  std::vector<Json> stale;
  for (const auto& r : rows) {
    QueueEntry e = QueueEntry::from_record(r);
    if (e.entity_type != entity_type) continue;
    bool drop = false;
    // An accepted delete makes every queued entry of the record stale, queued deletes included.
    if (operation == "delete") {
      drop = true;
    } else if (e.operation == "create" || e.operation == "update") {
      auto c = compare_versions(e.data, accepted);
      // An entry is dropped when it is not newer. Queued version 4 against accepted 4 gives 0 and
      // is dropped; queued 6 gives 1 and is kept, as is any entry whose order is unknown.
      drop = c && *c <= 0;
    }
    // The ids are collected and then removed in one bulk_remove, after the query has finished.
    if (drop) stale.push_back(e.id);
  }
  if (!stale.empty()) db_.syncQueue.bulk_remove(stale);
  return stale.size();
}

std::vector<QueueEntry> SyncQueue::entries(const std::string& entity_type) {
  std::vector<QueueEntry> out;
  for (const auto& r : db_.syncQueue.query(Query::where("entity_type").equals(entity_type)))
    out.push_back(QueueEntry::from_record(r));
  return out;
}

// The toast names the record by its data's string title, or by its entity id when there is none.
std::string SyncQueue::drop_message(const QueueEntry& entry) {
  std::string title = entry.entity_id;
  if (entry.data.is_object() && entry.data.contains("title") && entry.data["title"].is_string())
    title = entry.data["title"].get<std::string>();
  return "Synchronisation échouée — Les modifications de \"" + title + "\" n'ont pas pu être sauvegardées.";
}

asio::awaitable<ReplayReport> SyncQueue::replay(std::string entity_type, Sender sender, ReplayOptions options) {
  ReplayReport report;
  // With no user nothing is read or sent; the report only says it stopped.
  if (options.user_id.empty()) {
    report.stopped = true;
    co_return report;
  }
  std::vector<QueueEntry> pending;
  try {
    // The list is read once up front; each entry is read again inside the loop before it is used.
    pending = entries(entity_type);
  } catch (const std::exception& e) {
    spdlog::warn("[Sync] the {} queue could not be read: {}", entity_type, e.what());
    report.stopped = true;
    co_return report;
  }
  std::vector<QueueEntry> batch;
  for (const auto& listed : pending) {
    try {
      // Read again: a newer accepted write (or another replay) may have removed or changed it.
      auto current = db_.syncQueue.get(listed.id);
      if (!current) continue;
      QueueEntry entry = QueueEntry::from_record(*current);
      std::string owner;
      if (entry.data.is_object() && entry.data.contains("user_id") && entry.data["user_id"].is_string())
        owner = entry.data["user_id"].get<std::string>();
      else if (options.owner_of)
        owner = options.owner_of(entry);
      // The owner comes from the data's user_id first, then from owner_of. An empty owner replays
      // for the signed-in user; another user's entry is skipped untouched and not counted.
      if (!owner.empty() && owner != options.user_id) continue;
      // An entry the store calls stale is removed before any send and counted apart from the sent
      // ones.
      if (options.is_stale && options.is_stale(entry)) {
        db_.syncQueue.remove(entry.id);
        ++report.stale;
        continue;
      }
      bool accepted = false;
      // The unanswered counter is taken before the send. If it moved during the send, the request
      // never got an answer, and the failure below does not count as an attempt.
      const std::uint64_t unanswered_before = unanswered_ ? unanswered_() : 0;
      try {
        // A sender that throws counts the same as a refusal: accepted stays false.
        accepted = co_await sender(entry);
      } catch (const std::exception& e) {
        spdlog::warn("[Sync] sending {} {} failed: {}", entity_type, entry.entity_id, e.what());
      }
      // Batched entries stay queued until finish_batch commits their removal; the batch is flushed
      // each time it reaches batch_size.
      if (accepted && options.finish_batch) {
        batch.push_back(std::move(entry));
        if (batch.size() >= options.batch_size) co_await finish_batch(batch, options, report);
        continue;
      }
      if (accepted) {
        db_.syncQueue.remove(entry.id);
        ++report.sent;
        continue;
      }
      // Not refused, only not delivered: the next replay tries again, as often as it takes.
      if (!options.limit_attempts || (unanswered_ && unanswered_() != unanswered_before)) {
        ++report.failed;
        continue;
      }
      // With max_attempts 4, an entry at retry_count 3 is dropped on this fourth counted failure;
      // counts 0 to 2 are raised by one and kept.
      if (entry.retry_count >= options.max_attempts - 1) {
        db_.syncQueue.remove(entry.id);
        ++report.dropped;
        if (notify_) notify_("toast", {{"type", "error"}, {"message", drop_message(entry)}});
      } else {
        db_.syncQueue.update(entry.id, {{"retry_count", entry.retry_count + 1}});
        ++report.failed;
      }
    } catch (const std::exception& e) {
      // The local database failed under this entry; the next entries may still go through.
      spdlog::warn("[Sync] replay of {} entry {} failed locally: {}", entity_type, listed.id, e.what());
    }
  }
  // Flushes the last, partial batch; with no batch, or an empty one, this does nothing.
  co_await finish_batch(batch, options, report);
  co_return report;
}

asio::awaitable<void> SyncQueue::finish_batch(std::vector<QueueEntry>& batch, const ReplayOptions& options,
                                              ReplayReport& report) {
  if (batch.empty()) co_return;
  ReplayOptions::LocalWrites writes;
  try {
    // If the callback throws, writes stays empty, and the entries are still removed below.
    writes = co_await options.finish_batch(batch);
  } catch (const std::exception& e) {
    spdlog::warn("[Sync] finishing {} accepted entries failed: {}", batch.size(), e.what());
  }
  try {
    // The local writes and the removals commit together; if the transaction throws, none of them
    // is kept.
    db_.transaction([&] {
      if (writes) writes();
      for (const auto& e : batch) db_.syncQueue.remove(e.id);
    });
    // sent grows only after the commit, so entries left queued are not counted.
    report.sent += static_cast<int>(batch.size());
  } catch (const std::exception& e) {
    // Left queued: the next replay sends them again, which the backend's upsert by key tolerates.
    spdlog::warn("[Sync] {} accepted entries could not be finished locally: {}", batch.size(), e.what());
  }
  // The batch is emptied in both outcomes, so the next flush holds only newer entries.
  batch.clear();
}

}  // namespace brindle::store
