// Diagnostics: what the debug page may inspect and empty on this device — the signed-in user's
// sync queue and their copies in the main local tables (tasks, notes, folders and the folder
// links). The device database holds every user who signed in on it, so everything here is
// limited to the signed-in user; the other users' records and queued writes stay as they are.
//
// A queued write is data the backend has not received: losing it is final. Wiping therefore
// keeps, unless told to discard them, every record that still has a queued write and those
// writes, and says how many it kept; `pending_writes` lets the page ask first.
//
// Nothing here reaches the backend. Core thread only (the local database's rule).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/sync_queue.h"

namespace brindle::store {

// What a wipe would lose for good: the user's queued writes and the local records they belong to.
struct PendingWrites {
  std::size_t entries = 0;  // queued writes of the user
  std::size_t records = 0;  // records of the wiped tables that have at least one of them
};

struct WipeReport {
  // Records removed per table, in the order the tables are emptied (tasks, notes, folders,
  // task_folders, note_folders, syncQueue).
  std::vector<std::pair<std::string, std::size_t>> removed;
  std::size_t kept_records = 0;  // records kept because of their queued writes
  std::size_t kept_entries = 0;  // queued writes kept with them
};

class Diagnostics {
 public:
  // `user_id` answers the signed-in user's id, empty when nobody is signed in.
  Diagnostics(BrindleDB& db, std::function<std::string()> user_id);

  // The user's queued writes in queue order: entries whose data names no user or this user.
  // Throws "User not authenticated" (not_authenticated) when nobody is signed in.
  std::vector<QueueEntry> queue_entries();

  // Removes the user's queued writes and returns how many; other users' entries stay.
  // Throws as queue_entries; a failed local write throws and removes nothing.
  std::size_t clear_queue();

  // What clear_local_data(false) would keep (and clear_local_data(true) lose).
  PendingWrites pending_writes();

  // Empties the user's part of tasks, notes, folders, task_folders, note_folders and syncQueue,
  // all in one transaction: on failure nothing is removed. With `discard_queued` false, records
  // with queued writes and those writes are kept. Throws as queue_entries.
  WipeReport clear_local_data(bool discard_queued);

  // The wiped tables, in wiping order (syncQueue last).
  static const std::vector<std::string>& wiped_tables();

 private:
  std::string user();
  bool owns(const QueueEntry& e, const std::string& uid) const;

  BrindleDB& db_;
  std::function<std::string()> user_id_;
};

// {id, entity_type, entity_id, operation, data, timestamp, retry_count}
nlohmann::json queue_entry_json(const QueueEntry& e);

}  // namespace brindle::store
