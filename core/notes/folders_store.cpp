/*
 * Keeps one user's folders and their note and task links in memory (folders_, note_folders_,
 * task_folders_), backed by the local database, and publishes them to the pages through events_.
 * Each folder change is stored locally with a queue entry in one transaction first, then sent to
 * the backend when online; whatever fails stays unsynced for sync_folders, which sends unsynced
 * folders and their links, replays queued link writes and then reloads memory with fetch_folders.
 * pull_all and pull_links bring backend rows into the local database but keep local changes that
 * have not been sent yet.
 */
#include "notes/folders_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/replay_guard.h"
#include "store/uuid.h"

namespace brindle::notes {

namespace asio = boost::asio;
using store::prepare_for_supabase;
using store::Query;

namespace {

// A record without an integer version counts as version 1, matching the version new folders get.
std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 1;
}

}  // namespace

// Any kind other than "note" or "task" throws invalid_input, so every public call taking a kind
// rejects it before touching storage.
LinkTable FoldersStore::link_kind(const std::string& kind) const {
  if (kind == "note") return {ctx_.db.note_folders, "note_folders", "note_id", "folder_id", "note_folder"};
  if (kind == "task") return {ctx_.db.task_folders, "task_folders", "task_id", "folder_id", "task_folder"};
  throw Error("invalid_input", "entity type must be note or task");
}

Json FoldersStore::state() const {
  Json s = status_.with(folders_);
  s["noteFolders"] = note_folders_;
  s["taskFolders"] = task_folders_;
  return s;
}
void FoldersStore::publish_reset() { events_.reset(state()); }
// Resets only the in-memory copy and status and publishes a full reset; the local database is not
// changed.
void FoldersStore::clear() {
  folders_.clear();
  note_folders_.clear();
  task_folders_.clear();
  status_.loading = false;
  status_.error.clear();
  publish_reset();
}
// What the pages get beside loading and error.
Json FoldersStore::status_extras() const { return {{"noteFolders", note_folders_}, {"taskFolders", task_folders_}}; }
// Publishes loading, error and the link maps; the folder list itself is not resent.
void FoldersStore::publish_links() { events_.status(status_.loading, status_.error, status_extras()); }
void FoldersStore::publish_record(const Json& record) { events_.put_in(folders_, record); }
void FoldersStore::fail(const std::exception& e) { status_.fail(e, events_, status_extras()); }
std::string FoldersStore::require_user() const { return ctx_.signed_in_user(); }
std::optional<Json> FoldersStore::local(const std::string& user_id, const std::string& id) {
  return store::owned_record(ctx_.db.folders, user_id, id);
}

// With no signed-in user the lists end empty. Links are kept only for folders of this user. An
// error is stored in the status rather than thrown, and loading still ends and a reset is still
// published either way.
void FoldersStore::fetch_folders() {
  try {
    status_.error.clear();
    const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
    folders_ = uid.empty() ? std::vector<Json>{} : ctx_.db.folders.query(Query::where("user_id").equals(uid));
    std::set<std::string> mine;
    for (const auto& f : folders_) mine.insert(f["id"].get<std::string>());
    task_folders_ = store::links_by_owner(ctx_.db.task_folders, "task_id", "folder_id", mine);
    note_folders_ = store::links_by_owner(ctx_.db.note_folders, "note_id", "folder_id", mine);
  } catch (const std::exception& e) {
    status_.error = e.what();
  }
  status_.loading = false;
  publish_reset();
}

// A null parent means a top-level folder. Otherwise the parent must be a live folder of this user,
// and the walk up from it must never reach `id`. Example: A holds B, B holds C; moving A under C
// visits C, then B, then A, which equals `id`, so it throws. `seen` ends the walk if stored
// parents already form a loop, and a missing ancestor ends it too.
void FoldersStore::check_parent(const std::string& user_id, const std::string& id, const Json& parent) {
  if (parent.is_null()) return;
  if (!parent.is_string()) throw Error("invalid_input", "parent_folder_id must be a UUID");
  const std::string p = parent;
  store::require_uuid(p, "parent_folder_id");
  auto pf = local(user_id, p);
  if (!pf || !store::is_live(*pf)) throw Error("not_found", "Parent folder not found");
  std::set<std::string> seen;
  std::optional<std::string> at = p;
  while (at && seen.insert(*at).second) {
    if (*at == id) throw Error("invalid_input", "A folder cannot be moved into itself or one of its sub-folders");
    auto f = local(user_id, *at);
    at = f && f->contains("parent_folder_id") && (*f)["parent_folder_id"].is_string()
             ? std::optional((*f)["parent_folder_id"].get<std::string>())
             : std::nullopt;
  }
}

// Returns the backend's ok; exceptions from the client reach the caller. A deleted folder is sent
// as an update of deleted_at and updated_at only, not as an upsert.
asio::awaitable<bool> FoldersStore::send_folder(const Json& folder) {
  const std::string fid = folder["id"];
  if (!store::is_live(folder)) {
    // The deletion carries its own edit time, as every write does. Without it the backend's row
    // would keep the time of the copy the deletion was made on, and that copy, sent again (a late
    // request, or another device replaying it), would count as no older and bring the folder back.
    Json deletion = store::field("deleted_at", folder["deleted_at"]);
    // A deleted copy without updated_at uses its deletion time as the edit time.
    deletion["updated_at"] = folder.value("updated_at", folder["deleted_at"]);
    auto r = co_await ctx_.client.from("folders").update(deletion).eq("id", fid).execute();
    co_return r.ok();
  }
  Json sent = prepare_for_supabase(folder);
  // A folder moved to the top level has no parent locally; an upsert without the column would
  // keep the backend's old parent, and the next pull would move the folder back.
  if (!sent.contains("parent_folder_id")) sent["parent_folder_id"] = nullptr;
  auto r = co_await ctx_.client.from("folders").upsert(sent).execute();
  co_return r.ok();
}

// The local row is marked synced only if it is not newer than what was sent: a delete always
// qualifies, an update only while the row's version is no higher and it is still live. The queue
// change happens in the same transaction.
void FoldersStore::mark_sent(const Json& sent, const std::string& operation) {
  const std::string fid = sent["id"];
  ctx_.db.transaction([&] {
    auto current = ctx_.db.folders.get(fid);
    // A later local change of the folder (an edit, or a deletion, which keeps the version) keeps
    // it unsynced: its own entry still has to go.
    if (current && (operation == "delete" || (version_of(*current) <= version_of(sent) && store::is_live(*current))))
      ctx_.db.folders.update(fid, {{"synced", true}});
    ctx_.queue.supersede("folder", fid, sent, operation);
  });
}

// Any failure to send, whether a thrown error or a false result, is only logged or ignored here:
// the record stays unsynced in the database and the queue, and the published copy says synced only
// after a successful send.
asio::awaitable<void> FoldersStore::write(Json record, std::string operation, std::function<void()> also) {
  const std::string fid = record["id"];
  record["synced"] = false;
  // Stored with its entry before anything is sent: an attempt that never ends leaves the folder
  // unsynced and queued for the next "Sync".
  ctx_.db.transaction([&] {
    ctx_.db.folders.put(record);
    ctx_.queue.enqueue("folder", fid, operation, record);
    if (also) also();
  });
  if (ctx_.online.is_online()) {
    bool ok = false;
    try {
      ok = co_await send_folder(record);
    } catch (const std::exception& e) {
      spdlog::warn("[Folders] {} of {} did not reach the backend: {}", operation, fid, e.what());
    }
    if (ok) {
      mark_sent(record, operation);
      record["synced"] = true;
    }
  }
  publish_record(record);
}

// Only name, description, parent_folder_id, color and icon are taken from the caller; the rest are
// dropped. Errors raised inside the try are recorded in the status and then rethrown; the object
// check comes before it, so that error is not recorded.
asio::awaitable<std::string> FoldersStore::add_folder(Json fields) {
  if (!fields.is_object()) throw Error("invalid_input", "Folder fields must be an object");
  try {
    const std::string uid = require_user();
    if (!fields.contains("name") || !fields["name"].is_string() || store::is_blank(fields["name"].get<std::string>()))
      throw Error("invalid_input", "Folder name is required");
    Json accepted = Json::object();
    for (const char* f : {"name", "description", "parent_folder_id", "color", "icon"})
      if (fields.contains(f)) accepted[f] = fields[f];
    // Parsing the accepted fields checks their types before anything is stored.
    Folder folder = Folder::from_json(accepted);
    // The id is made before the parent check so the cycle walk has an id to compare; a fresh id
    // can never be an ancestor.
    const std::string id = store::new_uuid_v4();
    check_parent(uid, id, accepted.value("parent_folder_id", Json(nullptr)));
    const Moment now = ctx_.now();
    folder.id = id;
    folder.user_id = uid;
    folder.created_at = now;
    folder.updated_at = now;
    folder.version = 1;
    folder.synced = false;
    co_await write(folder.to_json(), "create");
    co_return id;
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// Changes are merged over the stored folder: a null value removes the member, any other value
// replaces it. The name and parent are validated the same way as on creation.
asio::awaitable<void> FoldersStore::update_folder(std::string id, Json changes) {
  if (!changes.is_object()) throw Error("invalid_input", "Folder changes must be an object");
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Folder not found");
    // The caller cannot change identity or bookkeeping fields through an update.
    for (const char* f : {"id", "user_id", "version", "synced", "created_at"}) changes.erase(f);
    if (changes.contains("name") && (!changes["name"].is_string() || store::is_blank(changes["name"].get<std::string>())))
      throw Error("invalid_input", "Folder name is required");
    if (changes.contains("parent_folder_id")) check_parent(uid, id, changes["parent_folder_id"]);
    Json merged = *old;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (it->is_null()) merged.erase(it.key());  // "parent_folder_id": null makes a top-level folder
      else merged[it.key()] = *it;
    }
    // Round-tripping through Folder checks the merged record's field types before it is stamped
    // and written.
    Json record = Folder::from_json(merged).to_json();
    store::stamp_change(*old, record, ctx_.now());
    co_await write(std::move(record), "update");
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// Deletes the folder and its whole live subtree. Each folder is written as its own "delete" with
// its own queue entry, and its local links are removed in the same transaction.
asio::awaitable<void> FoldersStore::delete_folder(std::string id) {
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto root = local(uid, id);
    if (!root) throw Error("not_found", "Folder not found");
    // The branch: the folder and every live folder below it, at any depth.
    auto all = ctx_.db.folders.query(Query::where("user_id").equals(uid));
    std::vector<Json> branch{*root};
    std::set<std::string> in_branch{id};
    // `branch` grows while it is read, giving a breadth-first walk: for root R, child C and
    // grandchild G, pass 0 adds C and pass 1 adds G. `in_branch` keeps a folder from being added
    // twice, even if stored parents loop.
    for (std::size_t i = 0; i < branch.size(); ++i)
      for (const auto& f : all)
        if (store::is_live(f) && store::text_of(f, "parent_folder_id") == branch[i]["id"] && in_branch.insert(f["id"]).second)
          branch.push_back(f);
    for (auto record : branch) {
      const std::string fid = record["id"];
      // Dated after the copy it deletes, so that copy can never count as the later write.
      const std::string now = format_iso8601(store::edit_time(record, ctx_.now()));
      record["deleted_at"] = now;
      record["updated_at"] = now;
      co_await write(record, "delete", [&] {
        ctx_.db.task_folders.remove_where(Query::where("folder_id").equals(fid));
        ctx_.db.note_folders.remove_where(Query::where("folder_id").equals(fid));
      });
      // The in-memory link maps are cleared per folder, but the new link state is published once,
      // after the whole branch.
      for (auto* map : {&note_folders_, &task_folders_})
        for (auto& [owner, ids] : *map) std::erase(ids, fid);
    }
    publish_links();
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// The folder must exist locally for this user. The link is sent only when store_link returns a
// pending row and the device is online; the in-memory list never gets the same folder twice.
asio::awaitable<void> FoldersStore::add_link(std::string kind, std::string owner_id, std::string folder_id) {
  try {
    auto k = link_kind(kind);
    store::require_uuid(owner_id, k.owner_field);
    store::require_uuid(folder_id, "folder_id");
    const std::string uid = require_user();
    if (!local(uid, folder_id)) throw Error("not_found", "Folder not found");
    auto pending = store_link(ctx_, k, uid, owner_id, folder_id);
    auto& ids = (kind == "note" ? note_folders_ : task_folders_)[owner_id];
    if (std::find(ids.begin(), ids.end(), folder_id) == ids.end()) ids.push_back(folder_id);
    publish_links();
    if (pending && ctx_.online.is_online()) co_await send_link(ctx_, k, std::move(*pending));
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// Unlike the other writes, errors here are stored in the status and published but never rethrown.
// The folder is not looked up, and a failed send only sets the error.
asio::awaitable<void> FoldersStore::remove_link(std::string kind, std::string owner_id, std::string folder_id) {
  try {
    auto k = link_kind(kind);
    store::require_uuid(owner_id, k.owner_field);
    store::require_uuid(folder_id, "folder_id");
    const std::string uid = require_user();
    auto pending = store_unlink(ctx_, k, uid, owner_id, folder_id);
    auto& map = kind == "note" ? note_folders_ : task_folders_;
    if (auto it = map.find(owner_id); it != map.end()) std::erase(it->second, folder_id);
    publish_links();
    if (ctx_.online.is_online()) {
      const bool sent = co_await send_link(ctx_, k, std::move(pending));
      if (!sent) {
        status_.error = "Folder link could not be removed from the backend";
        publish_links();
      }
    }
  } catch (const std::exception& e) {
    // An exception with an empty message is shown as "Unknown error".
    status_.error = *e.what() ? e.what() : "Unknown error";
    publish_links();
  }
}

// Returns a copy; an owner with no links gives an empty list.
std::vector<std::string> FoldersStore::linked_folders(const std::string& kind, const std::string& owner_id) const {
  const auto& map = kind == "note" ? note_folders_ : task_folders_;
  auto it = map.find(owner_id);
  return it == map.end() ? std::vector<std::string>{} : it->second;
}

// Live folders whose parent is missing or null.
std::vector<Json> FoldersStore::root_folders() const {
  std::vector<Json> out;
  for (const auto& f : folders_)
    if (store::is_live(f) && (!f.contains("parent_folder_id") || f["parent_folder_id"].is_null())) out.push_back(f);
  return out;
}

std::vector<Json> FoldersStore::child_folders(const std::string& id) const {
  std::vector<Json> out;
  for (const auto& f : folders_)
    if (store::is_live(f) && f.value("parent_folder_id", Json(nullptr)) == id) out.push_back(f);
  return out;
}

// Searches deleted folders too; returns a JSON null when the id is not loaded.
Json FoldersStore::folder_by_id(const std::string& id) const {
  for (const auto& f : folders_)
    if (f["id"] == id) return f;
  return nullptr;
}

// Does nothing without a signed-in user. If the unsynced folders cannot be read it stops before
// replaying links or reloading. One failing folder is logged and the loop goes on to the next.
asio::awaitable<void> FoldersStore::sync_folders() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  if (uid.empty()) co_return;
  std::vector<Json> unsynced;
  try {
    unsynced = ctx_.db.folders.query(Query::where("[user_id+synced]").equals(Json::array({uid, false})));
  } catch (const std::exception& e) {
    spdlog::warn("[Folders] unsynced folders could not be read: {}", e.what());
    co_return;
  }
  std::vector<Json> ids;
  for (const auto& folder : unsynced)
    if (store::is_live(folder)) ids.push_back(folder["id"]);
  // Only live folders are checked against the backend; a deletion is always sent.
  const auto guard = co_await store::ReplayGuard::read_ids(ctx_.client, "folders", std::move(ids));
  for (const auto& folder : unsynced) {
    try {
      const std::string fid = folder["id"];
      // Written on the backend after this copy's edit (by another device): the later copy stays,
      // and the next pull brings it here.
      if (store::is_live(folder) && guard.overtaken(fid, folder)) {
        ctx_.db.folders.update(fid, {{"synced", true}});
        continue;
      }
      const bool ok = co_await send_folder(folder);
      // A live folder's links go with it: links made before the folder reached the backend.
      if (ok && store::is_live(folder)) {
        // Upserts by user, owner and folder, so resending a link already on the backend does not
        // duplicate it; the result of this upsert is not checked.
        for (auto* k : {"task", "note"}) {
          auto kind = link_kind(k);
          std::vector<Json> rows;
          for (const auto& l : kind.local.query(Query::where("folder_id").equals(fid))) {
            Json row = Link::from_json(l, kind.owner_field, "folder_id").to_backend_json();
            row["user_id"] = uid;
            rows.push_back(row);
          }
          if (!rows.empty())
            co_await ctx_.client.from(kind.backend).upsert(rows, std::string("user_id,") + kind.owner_field + ",folder_id").execute();
        }
      }
      // The operation recorded follows the folder's liveness, whatever operation first queued it.
      if (ok) mark_sent(folder, store::is_live(folder) ? "update" : "delete");
    } catch (const std::exception& e) {
      spdlog::warn("[Folders] a folder was not sent: {}", e.what());
    }
  }
  // Link writes that missed the backend.
  for (auto* k : {"task", "note"}) co_await replay_links(ctx_, link_kind(k), uid);
  fetch_folders();
}

// Throws when no one is signed in or the backend read fails. Rows that do not parse are skipped, a
// missing version becomes 1 and every stored copy is marked synced. All writes go in one
// transaction; memory is not reloaded here.
asio::awaitable<void> FoldersStore::pull_all() {
  const std::string uid = require_user();
  // Soft-deleted rows come too: a folder deleted on another device must end deleted here as well.
  auto r = co_await ctx_.client.from("folders").select("*").eq("user_id", uid).order("created_at", true).execute();
  if (!r.ok() || !r.data.is_array()) throw Error("remote_failed", "Folders could not be read from the backend");
  std::vector<Json> writes;
  for (const auto& row : r.data) {
    Json copy;
    try {
      Folder f = Folder::from_json(row);
      if (!f.version) f.version = 1;
      f.synced = true;
      copy = f.to_json();
    } catch (const std::exception& e) {
      spdlog::warn("[Folders] a backend row was left out: {}", e.what());
      continue;
    }
    // Rows for another user or without an id are skipped, as are rows whose local copy belongs to
    // another user or is still unsynced.
    if (store::text_of(copy, "user_id") != uid || !copy.contains("id")) continue;
    // A folder changed here and not yet sent keeps its local form.
    if (auto existing = ctx_.db.folders.get(copy["id"]))
      if (store::text_of(*existing, "user_id") != uid || !existing->value("synced", false)) continue;
    writes.push_back(std::move(copy));
  }
  ctx_.db.transaction([&] { ctx_.db.folders.bulk_put(writes); });
}

// Replaces this user's local links for each kind with the backend's, table by table; a table whose
// read fails is left as it is.
asio::awaitable<void> FoldersStore::pull_links() {
  const std::string uid = require_user();
  for (const char* k : {"task", "note"}) {
    const auto kind = link_kind(k);
    auto r = co_await ctx_.client.from(kind.backend).select("*").eq("user_id", uid).execute();
    if (!r.ok() || !r.data.is_array()) continue;  // this table keeps its local links
    // Link writes still waiting in the queue: a local-only link is kept, a link removed here is
    // not brought back.
    std::set<std::string> pending_create, pending_delete;
    // Queue entry ids are compared below with "owner|folder" keys; entries whose data names a
    // different user are ignored.
    for (const auto& e : ctx_.queue.entries(kind.queue_type)) {
      if (e.data.is_object() && e.data.contains("user_id") && e.data["user_id"] != uid) continue;
      (e.operation == "delete" ? pending_delete : pending_create).insert(e.entity_id);
    }
    std::vector<Json> rows;
    std::set<std::string> seen;
    for (const auto& row : r.data) {
      try {
        // The backend's own row id (a UUID) and owner are not part of the local link.
        Json fields = {{kind.owner_field, row.value(kind.owner_field, Json())}, {"folder_id", row.value("folder_id", Json())},
                       {"created_at", row.value("created_at", Json())}};
        Link l = Link::from_json(fields, kind.owner_field, "folder_id");
        const std::string key = l.owner_id + "|" + l.target_id;
        // A link queued for deletion is not brought back, and a backend duplicate of the same
        // owner and folder is kept once.
        if (pending_delete.count(key) || !seen.insert(key).second) continue;
        rows.push_back(l.to_json());
      } catch (const std::exception& e) {
        spdlog::warn("[Folders] a backend link was left out: {}", e.what());
      }
    }
    ctx_.db.transaction([&] {
      // Only this user's links are replaced: the device may hold other users' folders.
      for (const auto& folder : ctx_.db.folders.query(Query::where("user_id").equals(uid))) {
        for (const auto& l : kind.local.query(Query::where("folder_id").equals(folder["id"]))) {
          const std::string key = store::text_of(l, kind.owner_field) + "|" + store::text_of(l, "folder_id");
          // A queued creation the backend does not yet have is kept. If the backend has it, the
          // local row is removed and re-added from the backend's row, so it is not duplicated.
          if (pending_create.count(key) && !seen.count(key)) continue;
          kind.local.remove(l["id"]);
        }
      }
      kind.local.bulk_add(rows);
    });
  }
}

}  // namespace brindle::notes
