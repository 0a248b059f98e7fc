// The write path of link records (note_folders, task_folders, note_tags, task_tags), shared by the
// folder and tag stores. A link write is stored locally with its queue entry in one transaction,
// online or not; online it is then sent, and the entry goes once the backend accepted it. The
// "Sync" replays what is left. A pull that replaces the local links keeps those still queued.
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "store/store_context.h"

namespace brindle::notes {

using Json = nlohmann::json;

struct LinkTable {
  store::Table& local;
  const char* backend;       // "note_folders", ...
  const char* owner_field;   // "note_id" or "task_id"
  const char* target_field;  // "folder_id" or "tag_id"
  const char* queue_type;    // "note_folder", ...
};

// A link write stored locally and waiting for the backend.
struct PendingLink {
  std::int64_t entry = 0;  // its queue entry
  std::string operation;   // "create" or "delete"
  Json row;                // owner, target, user_id, and created_at (a link) or removed_at (a removal)
};

// Adds the pair locally with its "create" entry in one transaction; nothing when the pair is
// already there. Throws when the local write fails.
std::optional<PendingLink> store_link(store::StoreContext& ctx, const LinkTable& table, const std::string& user_id,
                                      const std::string& owner_id, const std::string& target_id);
// Removes the pair locally with its "delete" entry in one transaction. Throws when the local write fails.
PendingLink store_unlink(store::StoreContext& ctx, const LinkTable& table, const std::string& user_id,
                         const std::string& owner_id, const std::string& target_id);
// Sends a stored link write; its entry goes when the backend took it. True then. Never throws.
boost::asio::awaitable<bool> send_link(store::StoreContext& ctx, LinkTable table, PendingLink pending);
// Replays the user's queued writes of this link kind. Never throws.
boost::asio::awaitable<store::ReplayReport> replay_links(store::StoreContext& ctx, LinkTable table, std::string user_id);

}  // namespace brindle::notes
