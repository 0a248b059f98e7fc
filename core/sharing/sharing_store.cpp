/*
 * Keeps the shares and comments of notes and tasks in a local database and in in-memory lists, and
 * answers people lookups for the share dialog and for mentions. Every write goes to the local
 * table and the sync queue first, then is sent to the backend when online; the sync handler later
 * replays queued entries through the same send routine. A Kind bundles one group's table, entity
 * name, events, list and status so that write, send and mark_synced serve shares and comments
 * alike. The fetch methods show local rows at once, then merge backend rows in, letting unsynced
 * local changes win. Profiles and participants are cached in maps that session end clears with the
 * lists.
 */
#include "sharing/sharing_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "bridge/error.h"
#include "sharing/mentions.h"
#include "store/uuid.h"

namespace brindle::sharing {

namespace asio = boost::asio;
using store::is_blank;
using store::is_live;
using store::require_uuid;
using store::text_of;
using store::Query;

namespace {

// search_users returns nothing before asking the backend when the text is shorter than 3
// characters, and stops after 5 people pass its filters.
constexpr std::size_t kSearchMinimum = 3;
constexpr std::size_t kSearchLimit = 5;

// Later code picks the notes or tasks table with `type == "note" ? ... : ...`, so any type that
// reached it unchecked would silently use tasks.
void require_resource_type(const std::string& type) {
  if (type != "note" && type != "task") throw Error("invalid_input", "resource_type must be note or task");
}

// Only a JSON string with one of the three values passes; null, numbers and other strings throw.
// create_share turns a missing or null permission into "read" before calling this.
void require_permission(const Json& p) {
  if (!p.is_string() || (p != "read" && p != "write" && p != "admin"))
    throw Error("invalid_input", "permission must be one of read, write, admin");
}

// Strips ASCII whitespace from both ends, and an all-blank string gives "". For example, "  hi\n"
// gives b=2 and e=3, so substr(2, 2) is "hi".
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

bool of_resource(const Json& r, const std::string& type, const std::string& id) {
  return text_of(r, "resource_type") == type && text_of(r, "resource_id") == id;
}

// Copies the matching records and keeps their order, so callers get a snapshot rather than
// references into the live list.
std::vector<Json> records_of(const std::vector<Json>& list, const std::string& type, const std::string& id) {
  std::vector<Json> out;
  for (const auto& r : list)
    if (of_resource(r, type, id)) out.push_back(r);
  return out;
}

// Fields missing from the row become null, so callers always get the same three keys.
Json person_of(const Json& row) {
  return {{"id", row.value("id", Json(nullptr))},
          {"email", row.value("email", Json(nullptr))},
          {"full_name", row.value("full_name", Json(nullptr))}};
}

// The columns of each table the client may write; the local record also carries `synced` and,
// in queue entries, who queued it.
Json share_row(const Json& r) {
  // Only these columns reach the backend. The local-only `synced`, `updated_at` and `queued_by`
  // are left out, and columns absent from the record are sent as null.
  Json out = Json::object();
  for (const char* f : {"id", "resource_type", "resource_id", "owner_id", "shared_with_user_id", "permission", "created_at"})
    out[f] = r.value(f, Json(nullptr));
  return store::serialize_dates(out);
}
// As with shares, `updated_at` stays local. Update and delete pick their columns from this row.
Json comment_row(const Json& r) {
  Json out = Json::object();
  for (const char* f : {"id", "resource_type", "resource_id", "user_id", "content", "parent_comment_id", "mentions",
                        "is_edited", "edited_at", "created_at", "deleted_at"})
    out[f] = r.value(f, Json(nullptr));
  return store::serialize_dates(out);
}

}  // namespace

// Holds references into the store's members, so it is built fresh by share_kind or comment_kind
// and never outlives the store.
struct SharingStore::Kind {
  store::Table& table;
  const char* entity;
  store::StoreEvents& events;
  std::vector<Json>& list;
  store::ListState& status;
};

// Registers the replay of queued sharing writes with the sync run, and clears every list and cache
// when the session ends so the next user starts empty.
SharingStore::SharingStore(store::StoreContext& ctx)
    : ctx_(ctx), share_events_(ctx.events("shares")), comment_events_(ctx.events("comments")) {
  // "Sync": the queued share and comment writes.
  ctx_.on_sync("sharing", [this]() -> boost::asio::awaitable<void> {
    auto report = co_await sync_sharing();
    spdlog::info("[Sync] replayed: {} share and comment entries sent", report.sent);
  });
  ctx_.on_session_end([this] { clear(); });
}

SharingStore::Kind SharingStore::share_kind() {
  return {ctx_.db.shares, "share", share_events_, shares_, shares_status_};
}
SharingStore::Kind SharingStore::comment_kind() {
  return {ctx_.db.comments, "comment", comment_events_, comments_, comments_status_};
}

Json SharingStore::shares_state() const { return shares_status_.with(shares_); }
Json SharingStore::comments_state() const { return comments_status_.with(comments_); }

// Resetting both event streams with the emptied state tells listeners to drop what they showed.
void SharingStore::clear() {
  shares_.clear();
  comments_.clear();
  shares_status_ = {};
  comments_status_ = {};
  profiles_.clear();
  participants_.clear();
  share_events_.reset(shares_state());
  comment_events_.reset(comments_state());
}

// Gives "" when no user function is set. Most methods treat "" as signed out and return empty
// results.
std::string SharingStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }

// Only this resource's records leave the list; those of other resources stay. The returned user id
// is compared again after the backend call, so a response that arrives after a user change is
// discarded.
std::string SharingStore::start_fetch(Kind& kind, const std::string& type, const std::string& id) {
  require_resource_type(type);
  require_uuid(id, "resource_id");
  kind.status.loading = true;
  kind.status.error.clear();
  std::erase_if(kind.list, [&](const Json& r) { return of_resource(r, type, id); });
  return current_user();
}

void SharingStore::fail(Kind& kind, const std::exception& e) { kind.status.fail(e, kind.events); }

// Looks only at the local note or task row, so a resource never synced to this device counts as
// not owned.
bool SharingStore::owns_resource(const std::string& uid, const std::string& type, const std::string& id) {
  if (uid.empty()) return false;
  auto r = (type == "note" ? ctx_.db.notes : ctx_.db.tasks).get(id);
  return r && text_of(*r, "user_id") == uid;
}

std::optional<Json> SharingStore::visible_share(const std::string& uid, const std::string& id) {
  auto s = ctx_.db.shares.get(id);
  if (!s) return std::nullopt;
  if (text_of(*s, "owner_id") == uid || text_of(*s, "shared_with_user_id") == uid) return s;
  // The owner of the resource controls every share of it, whoever granted it.
  if (owns_resource(uid, text_of(*s, "resource_type"), text_of(*s, "resource_id"))) return s;
  // A share the backend showed this user (an admin of the resource sees its other shares).
  if (std::find_if(shares_.begin(), shares_.end(), [&](const Json& r) { return r["id"] == id; }) != shares_.end())
    return s;
  return std::nullopt;
}

// --- Sending ---

asio::awaitable<SharingStore::Outcome> SharingStore::send(const std::string& entity, const std::string& operation,
                                                          const Json& data, bool replay) {
  // A first create uses insert. On replay, create uses an upsert on id, so resending an entry
  // whose earlier attempt was already stored does not fail on the existing id.
  const std::string id = text_of(data, "id");
  store::BackendResult r;
  if (entity == "share") {
    if (operation == "create" && !replay)
      r = co_await ctx_.client.from("shares").insert(share_row(data)).execute();
    else if (operation == "create")
      r = co_await ctx_.client.from("shares").upsert(share_row(data), "id").execute();
    else if (operation == "update")
      r = co_await ctx_.client.from("shares").update(store::field("permission", data["permission"]), true).eq("id", id).execute();
    else
      r = co_await ctx_.client.from("shares").remove(true).eq("id", id).execute();
  } else {
    // Built once because the update and delete branches take their columns from it.
    Json row = comment_row(data);
    if (operation == "create" && !replay) {
      r = co_await ctx_.client.from("comments").insert(row).execute();
    } else if (operation == "create") {
      r = co_await ctx_.client.from("comments").upsert(row, "id").execute();
    } else if (operation == "update") {
      // An edit sends only content, the edited flag and its stamp, so other columns on the backend
      // are left as they are.
      Json changes = store::field("content", row["content"]);
      changes["is_edited"] = true;
      changes["edited_at"] = row["edited_at"];
      r = co_await ctx_.client.from("comments").update(std::move(changes), true).eq("id", id).execute();
    } else {
      // Deleting a comment only sets deleted_at; the backend row stays.
      r = co_await ctx_.client.from("comments").update(store::field("deleted_at", row["deleted_at"]), true).eq("id", id).execute();
    }
  }
  // A network failure means the entry stays queued for later. Any other backend error is treated
  // as a refusal.
  if (!r.ok()) co_return r.error->network() ? Outcome::kUnreachable : Outcome::kRefused;
  // An update the row rules hid (no row written) did not happen. A delete that finds nothing has
  // nothing left to revoke: whoever may revoke a share may also see it.
  if ((operation == "update" || (entity == "comment" && operation == "delete")) &&
      (!r.data.is_array() || r.data.empty()))
    co_return Outcome::kRefused;
  co_return Outcome::kAccepted;
}

// Marks the local row synced only if its updated_at still equals the one sent. Either way, the
// queue is updated in the same transaction as the table.
void SharingStore::mark_synced(Kind& kind, const Json& sent, const std::string& operation) {
  const std::string id = text_of(sent, "id");
  Json stored;
  ctx_.db.transaction([&] {
    auto current = kind.table.get(id);
    // A later local change keeps the record unsynced: its own entry still has to go.
    if (current && text_of(*current, "updated_at") == text_of(sent, "updated_at")) {
      (*current)["synced"] = true;
      kind.table.put(*current);
      stored = *current;
    }
    ctx_.queue.supersede(kind.entity, id, sent, operation);
  });
  // A soft-deleted comment is marked synced in the table but is not put back into the visible
  // list.
  if (stored.is_object() && (kind.entity != std::string("comment") || is_live(stored))) kind.events.replace_in(kind.list, stored);
}

// Local first: the record is stored unsynced and queued before any network call, so an offline or
// failed send leaves a queued entry. The queued copy also records who queued it, which replay uses
// to pick the entry's owner.
asio::awaitable<SharingStore::Outcome> SharingStore::write(Kind& kind, Json record, const std::string& operation) {
  const std::string id = record["id"];
  const std::string uid = current_user();
  record["synced"] = false;
  Json data = record;
  data["queued_by"] = uid;
  // A share revoke removes the local row outright and queues only the id, since there is nothing
  // left to send but the delete.
  if (operation == "delete" && kind.entity == std::string("share")) {
    data = {{"id", id}, {"queued_by", uid}};
    ctx_.db.transaction([&] {
      kind.table.remove(id);
      ctx_.queue.enqueue(kind.entity, id, operation, data);
    });
    kind.events.remove_from(kind.list, id);
  } else {
    // A comment delete queues only what the soft delete needs, including updated_at so mark_synced
    // can match it later.
    if (operation == "delete") data = {{"id", id}, {"deleted_at", record["deleted_at"]}, {"updated_at", record["updated_at"]}, {"user_id", uid}, {"queued_by", uid}};
    ctx_.queue.write_and_enqueue(kind.table, record, kind.entity, operation, data);
    if (operation == "delete") kind.events.remove_from(kind.list, id);
    else kind.events.put_in(kind.list, record);
  }
  // Offline, the entry stays queued and the caller sees kUnreachable.
  if (!ctx_.online.is_online()) co_return Outcome::kUnreachable;
  Outcome outcome = Outcome::kUnreachable;
  // An exception thrown by send is only logged. The outcome stays kUnreachable, so callers treat
  // the write as pending.
  try {
    // For deletes the reduced queue data is sent, so mark_synced compares against that data's
    // updated_at.
    Json sent = operation == "delete" ? data : record;
    outcome = co_await send(kind.entity, operation, sent, /*replay=*/false);
    if (outcome == Outcome::kAccepted) mark_synced(kind, sent, operation);
  } catch (const std::exception& e) {
    spdlog::warn("[Sharing] {} of {} {} did not reach the backend: {}", operation, kind.entity, id, e.what());
  }
  co_return outcome;
}

// --- Shares ---

asio::awaitable<void> SharingStore::fetch_shares(std::string type, std::string id) {
  // Shows matching local shares first, then replaces them with the backend's list merged with
  // pending local changes. Errors land in the status instead of being thrown.
  auto kind = share_kind();
  try {
    const std::string uid = start_fetch(kind, type, id);
    // The owner of the resource sees every share of it, including those an admin passed on.
    const bool owner = owns_resource(uid, type, id);
    auto mine = [&](const Json& r) {
      return owner || text_of(r, "owner_id") == uid || text_of(r, "shared_with_user_id") == uid;
    };
    // When signed out, no local shares are shown and the backend is not asked.
    if (!uid.empty())
      for (const auto& s : ctx_.db.shares.query(Query::where("[resource_type+resource_id]").equals({type, id})))
        if (mine(s)) shares_.push_back(s);
    // Publishes the local view before awaiting the backend, so the list is not blank while
    // loading.
    share_events_.reset(shares_state());
    if (!uid.empty() && ctx_.online.is_online()) {
      auto r = co_await ctx_.client.from("shares").select("*").eq("resource_type", type).eq("resource_id", id).order("created_at").execute();
      if (r.ok() && r.data.is_array() && current_user() == uid) {
        // Shares with a queued revoke are skipped, so a pending local delete does not make them
        // reappear.
        std::vector<std::string> queued_deletes;
        for (const auto& e : ctx_.queue.entries("share"))
          if (e.operation == "delete") queued_deletes.push_back(e.entity_id);
        std::vector<Json> kept;
        ctx_.db.transaction([&] {
          std::vector<std::string> seen;
          for (const auto& row : r.data) {
            if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
            const std::string sid = row["id"];
            seen.push_back(sid);
            if (std::find(queued_deletes.begin(), queued_deletes.end(), sid) != queued_deletes.end()) continue;
            auto local = ctx_.db.shares.get(sid);
            if (local && !local->value("synced", false)) {  // an unsynced local change wins
              kept.push_back(*local);
              continue;
            }
            // Backend rows are kept whether or not `mine` accepts them, because the backend has
            // already decided what this user may see.
            Json stored = row;
            stored["synced"] = true;
            ctx_.db.shares.put(stored);
            kept.push_back(stored);
          }
          // Synced local shares the backend no longer has were revoked elsewhere.
          for (const auto& s : ctx_.db.shares.query(Query::where("[resource_type+resource_id]").equals({type, id}))) {
            const std::string sid = s["id"];
            if (std::find(seen.begin(), seen.end(), sid) != seen.end()) continue;
            if (s.value("synced", false)) ctx_.db.shares.remove(sid);
            else if (mine(s)) kept.push_back(s);
          }
        });
        // This resource's entries are swapped as a whole, leaving other resources' shares in the
        // list.
        std::erase_if(shares_, [&](const Json& x) { return of_resource(x, type, id); });
        for (auto& s : kept) shares_.push_back(std::move(s));
      }
    }
  } catch (const std::exception& e) {
    shares_status_.error = e.what();
  }
  shares_status_.loading = false;
  share_events_.reset(shares_state());
}

asio::awaitable<std::string> SharingStore::create_share(Json fields) {
  auto kind = share_kind();
  // This check sits outside the try, so a non-object fails the call without touching the list
  // status.
  if (!fields.is_object()) throw Error("invalid_input", "Share fields must be an object");
  try {
    const std::string uid = ctx_.signed_in_user();
    const std::string type = text_of(fields, "resource_type");
    require_resource_type(type);
    const std::string rid = text_of(fields, "resource_id");
    require_uuid(rid, "resource_id");
    const std::string with = text_of(fields, "shared_with_user_id");
    require_uuid(with, "shared_with_user_id");
    // The backend refuses it for good; queueing it would only fail four times later.
    if (with == uid) throw Error("invalid_input", "A resource cannot be shared with its owner");
    // A missing or null permission becomes "read". Any other value must pass require_permission.
    Json permission = fields.contains("permission") && !fields["permission"].is_null() ? fields["permission"] : Json("read");
    require_permission(permission);
    const std::string now = ctx_.now_iso();
    Json record = {{"id", store::new_uuid_v4()}, {"resource_type", type}, {"resource_id", rid}, {"owner_id", uid},
                   {"shared_with_user_id", with}, {"permission", permission}, {"created_at", now}, {"updated_at", now}};
    // The outcome is ignored: the new id is returned whether the share was sent or only queued.
    co_await write(kind, record, "create");
    co_return record["id"].get<std::string>();
  } catch (const std::exception& e) {
    fail(kind, e);
    throw;
  }
}

// Only a share this user may see can change, and only its permission. A changes object without
// "permission" returns without writing.
asio::awaitable<void> SharingStore::update_share(std::string id, Json changes) {
  auto kind = share_kind();
  if (!changes.is_object()) throw Error("invalid_input", "Share changes must be an object");
  try {
    require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto old = visible_share(uid, id);
    if (!old) throw Error("not_found", "Share not found");
    for (auto it = changes.begin(); it != changes.end(); ++it)
      if (it.key() != "permission") throw Error("invalid_input", "only permission may change on a share");
    if (!changes.contains("permission")) co_return;
    require_permission(changes["permission"]);
    Json record = *old;
    record["permission"] = changes["permission"];
    // The record's updated_at, which stamp_change sets, is what mark_synced later compares to
    // decide whether the row is synced.
    store::stamp_change(*old, record, ctx_.now());
    co_await write(kind, record, "update");
  } catch (const std::exception& e) {
    fail(kind, e);
    throw;
  }
}

// Returns pending false when the backend accepted the revoke. A refusal restores the share and
// throws. Being unreachable leaves the revoke queued and returns pending true.
asio::awaitable<Json> SharingStore::delete_share(std::string id) {
  auto kind = share_kind();
  try {
    require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto old = visible_share(uid, id);
    if (!old) throw Error("not_found", "Share not found");
    const Outcome outcome = co_await write(kind, *old, "delete");
    if (outcome == Outcome::kAccepted) {
      // Shares the revoked recipient had passed on are removed locally too.
      forget_passed_on(*old);
      shares_status_.error.clear();
      // Only the status is re-emitted, to clear an earlier error; the list already lost the share
      // in write.
      share_events_.status(shares_status_.loading, shares_status_.error);
      co_return Json{{"pending", false}};
    }
    if (outcome == Outcome::kRefused) {
      // The share still stands on the backend: so it does here, and nothing is left queued.
      ctx_.db.transaction([&] {
        ctx_.db.shares.put(*old);
        for (const auto& e : ctx_.queue.entries("share"))
          if (e.entity_id == id && e.operation == "delete") ctx_.db.syncQueue.remove(e.id);
      });
      share_events_.put_in(shares_, *old);
      throw Error("revoke_failed", "Share could not be revoked");
    }
    // The waiting message is stored as the list's error so the interface can show the revoke is
    // pending.
    shares_status_.fail("Share revocation is waiting for synchronisation", share_events_);
    co_return Json{{"pending", true}};
  } catch (const std::exception& e) {
    fail(kind, e);
    throw;
  }
}

// Walks the chain of re-shares from the revoked recipient. Example: A shared with B, B with C, and
// C with D. Revoking B starts from [B], removes B→C and pushes C, then removes C→D and pushes D,
// and D has none. Only synced rows are removed; unsynced local ones stay until their own sync.
void SharingStore::forget_passed_on(const Json& revoked) {
  const std::string type = text_of(revoked, "resource_type"), rid = text_of(revoked, "resource_id");
  const std::string uid = current_user();
  // The owner holds no share of their resource, so never heads a chain; a stale row naming them
  // as recipient must not take their own shares along.
  const std::string owner = owns_resource(uid, type, rid) ? uid : std::string();
  std::vector<std::string> granters{text_of(revoked, "shared_with_user_id")}, removed;
  ctx_.db.transaction([&] {
    while (!granters.empty()) {
      const std::string granter = granters.back();
      granters.pop_back();
      if (granter.empty() || granter == owner) continue;
      for (const auto& s : ctx_.db.shares.query(Query::where("[resource_type+resource_id]").equals({type, rid}))) {
        if (text_of(s, "owner_id") != granter || !s.value("synced", false)) continue;
        ctx_.db.shares.remove(s["id"]);
        removed.push_back(text_of(s, "id"));
        granters.push_back(text_of(s, "shared_with_user_id"));
      }
    }
  });
  for (const auto& id : removed) share_events_.remove_from(shares_, id);
}

// Works only online and does not touch the local tables: it soft-deletes the note or task on the
// backend directly.
asio::awaitable<void> SharingStore::delete_shared_resource(std::string type, std::string id) {
  require_resource_type(type);
  require_uuid(id, "resource_id");
  const std::string uid = ctx_.signed_in_user();
  if (!ctx_.online.is_online()) throw Error("offline", "A shared item can only be deleted online");
  const std::string now = ctx_.now_iso();
  Json changes = store::field("deleted_at", now);
  changes["updated_at"] = now;
  auto r = co_await ctx_.client.from(type == "note" ? "notes" : "tasks").update(std::move(changes), true).eq("id", id).execute();
  // Errors are sorted in order: network failures become offline, permission refusals or an empty
  // result become forbidden, and anything else becomes backend_error.
  if (!r.ok() && r.error->network()) throw Error("offline", "A shared item can only be deleted online");
  // Refused by name (a 'write' recipient), or hidden by the row rules (a reader, or no longer shared).
  if ((!r.ok() && (r.error->code == "42501" || r.error->status == 403)) || (r.ok() && (!r.data.is_array() || r.data.empty())))
    throw Error("forbidden", "Only the owner or an admin recipient may delete this " + type);
  if (!r.ok()) throw Error("backend_error", r.error->message);
}

std::vector<Json> SharingStore::shares_for(const std::string& type, const std::string& id) const {
  return records_of(shares_, type, id);
}

// --- Comments ---

asio::awaitable<void> SharingStore::fetch_comments(std::string type, std::string id) {
  // Unlike shares, the list is rebuilt from the local table after the merge. It therefore keeps
  // unsynced local comments and leaves out any with a pending delete.
  auto kind = comment_kind();
  try {
    const std::string uid = start_fetch(kind, type, id);
    auto local = [&] {
      auto q = Query::where("[resource_type+resource_id]").equals({type, id});
      q.where_filter([](const Json& r) { return is_live(r); });
      return ctx_.db.comments.query(q);
    };
    if (!uid.empty())
      for (auto& c : local()) comments_.push_back(std::move(c));
    comment_events_.reset(comments_state());
    if (!uid.empty() && ctx_.online.is_online()) {
      // Only live comments are requested, so a backend soft delete does not update rows already
      // stored here.
      auto r = co_await ctx_.client.from("comments").select("*").eq("resource_type", type).eq("resource_id", id).is("deleted_at", nullptr).order("created_at").execute();
      if (r.ok() && r.data.is_array() && current_user() == uid) {
        ctx_.db.transaction([&] {
          for (const auto& row : r.data) {
            if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
            auto existing = ctx_.db.comments.get(row["id"]);
            if (existing && !existing->value("synced", false)) continue;  // an unsynced local edit wins
            Json stored = row;
            stored["synced"] = true;
            ctx_.db.comments.put(stored);
          }
        });
        std::erase_if(comments_, [&](const Json& x) { return of_resource(x, type, id); });
        for (auto& c : local()) comments_.push_back(std::move(c));
      }
    }
    // Orders by comparing the created_at strings. stable_sort keeps equal stamps in their previous
    // order.
    std::stable_sort(comments_.begin(), comments_.end(), [](const Json& a, const Json& b) {
      return text_of(a, "created_at") < text_of(b, "created_at");
    });
  } catch (const std::exception& e) {
    comments_status_.error = e.what();
  }
  comments_status_.loading = false;
  comment_events_.reset(comments_state());
}

asio::awaitable<Json> SharingStore::add_comment(Json fields) {
  auto kind = comment_kind();
  if (!fields.is_object()) throw Error("invalid_input", "Comment fields must be an object");
  try {
    const std::string uid = ctx_.signed_in_user();
    const std::string type = text_of(fields, "resource_type");
    require_resource_type(type);
    const std::string rid = text_of(fields, "resource_id");
    require_uuid(rid, "resource_id");
    // Content is stored trimmed, and blank content is refused.
    const std::string content = trimmed(text_of(fields, "content"));
    if (content.empty()) throw Error("invalid_input", "Comment content is required");
    Json parent = fields.value("parent_comment_id", Json(nullptr));
    if (!parent.is_null()) {
      if (!parent.is_string()) throw Error("invalid_input", "parent_comment_id must be a UUID");
      require_uuid(parent.get<std::string>(), "parent_comment_id");
    }
    // Mentions are matched against the resource's participants, which may await the backend when
    // online.
    auto people = co_await participants(type, rid);
    const std::string now = ctx_.now_iso();
    Json record = {{"id", store::new_uuid_v4()}, {"resource_type", type}, {"resource_id", rid}, {"user_id", uid},
                   {"content", content}, {"parent_comment_id", parent}, {"mentions", resolve_mentions(content, people)},
                   {"is_edited", false}, {"edited_at", nullptr}, {"created_at", now}, {"updated_at", now},
                   {"deleted_at", nullptr}};
    co_await write(kind, record, "create");
    // Returns the record as built here: write added `synced` only to its own copy.
    co_return record;
  } catch (const std::exception& e) {
    fail(kind, e);
    throw;
  }
}

// A comment that is missing or already soft-deleted gives not_found.
asio::awaitable<void> SharingStore::update_comment(std::string id, std::string content) {
  auto kind = comment_kind();
  try {
    require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto old = store::owned_record(ctx_.db.comments, uid, id);
    if (!old || !is_live(*old)) throw Error("not_found", "Comment not found");
    const std::string text = trimmed(content);
    if (text.empty()) throw Error("invalid_input", "Comment content is required");
    Json record = *old;
    record["content"] = text;
    record["is_edited"] = true;
    store::stamp_change(*old, record, ctx_.now());
    // edited_at takes the new updated_at, so send pushes the same stamp that mark_synced compares.
    record["edited_at"] = record["updated_at"];
    co_await write(kind, record, "update");
  } catch (const std::exception& e) {
    fail(kind, e);
    throw;
  }
}

asio::awaitable<void> SharingStore::delete_comment(std::string id) {
  auto kind = comment_kind();
  try {
    require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto old = store::owned_record(ctx_.db.comments, uid, id);
    if (!old || !is_live(*old)) throw Error("not_found", "Comment not found");
    Json record = *old;
    store::stamp_change(*old, record, ctx_.now());
    // deleted_at equals updated_at, which write puts into the reduced delete data for the synced
    // check.
    record["deleted_at"] = record["updated_at"];
    co_await write(kind, record, "delete");
  } catch (const std::exception& e) {
    fail(kind, e);
    throw;
  }
}

std::vector<Json> SharingStore::comments_for(const std::string& type, const std::string& id) const {
  return records_of(comments_, type, id);
}

// --- People ---

asio::awaitable<std::vector<Json>> SharingStore::search_users(std::string text, std::string type, std::string id) {
  std::vector<Json> out;
  require_resource_type(type);
  require_uuid(id, "resource_id");
  const std::string uid = current_user();
  // Signed out, short text and offline all give an empty list without error.
  if (uid.empty() || text.size() < kSearchMinimum || !ctx_.online.is_online()) co_return out;
  // The backend answers at most 10 accounts whose address starts with the text; the signed-in
  // user and the share's holders are dropped here and the first kSearchLimit others kept.
  Json args = {{"p_query", text}};
  auto r = co_await ctx_.client.rpc("search_profiles", std::move(args));
  if (!r.ok() || !r.data.is_array()) co_return out;
  // Granters count too: among them is the resource's owner, whom the backend refuses as a recipient
  // (an admin recipient's dialog would otherwise offer them).
  std::vector<std::string> holders;
  // Holders come from the in-memory list, so the filter only applies to shares loaded by
  // fetch_shares for this resource.
  for (const auto& s : shares_for(type, id)) {
    holders.push_back(text_of(s, "shared_with_user_id"));
    holders.push_back(text_of(s, "owner_id"));
  }
  for (const auto& row : r.data) {
    if (!row.is_object()) continue;
    const std::string pid = text_of(row, "id");
    if (pid.empty() || pid == uid || std::find(holders.begin(), holders.end(), pid) != holders.end()) continue;
    Json person = person_of(row);
    // Caching each result lets get_profile answer later without the backend.
    profiles_[pid] = person;
    out.push_back(std::move(person));
    if (out.size() == kSearchLimit) break;
  }
  co_return out;
}

// Answers from the cache first. Offline it can describe only the signed-in user. A backend error
// falls back to the same self-description, while an empty answer gives null.
asio::awaitable<Json> SharingStore::get_profile(std::string id) {
  require_uuid(id, "id");
  if (auto it = profiles_.find(id); it != profiles_.end()) co_return it->second;
  const std::string uid = current_user();
  if (uid.empty()) co_return nullptr;
  // Offline, the signed-in user still knows who they are: their own comments stay shown.
  auto self = [&]() -> Json {
    if (id != uid) return nullptr;
    const auto& session = ctx_.client.auth().session();
    Json email = session ? session->value("user", Json::object()).value("email", Json(nullptr)) : Json(nullptr);
    return {{"id", uid}, {"email", email}, {"full_name", nullptr}};
  };
  if (!ctx_.online.is_online()) co_return self();
  auto r = co_await ctx_.client.from("profiles_public").select("id,email,full_name").eq("id", id).single().execute();
  if (!r.ok() || !r.data.is_object()) co_return r.ok() ? Json(nullptr) : self();
  Json person = person_of(r.data);
  profiles_[id] = person;
  co_return person;
}

asio::awaitable<std::vector<Json>> SharingStore::participants(std::string type, std::string id) {
  require_resource_type(type);
  require_uuid(id, "resource_id");
  // The cache key joins type and id, e.g. "note:<id>", so notes and tasks with the same id do not
  // collide.
  const std::string key = type + ":" + id;
  const std::string uid = current_user();
  if (uid.empty()) co_return std::vector<Json>{};
  if (ctx_.online.is_online()) {
    Json args = {{"p_resource_type", type}, {"p_resource_id", id}};
    auto r = co_await ctx_.client.rpc("resource_participants", std::move(args));
    if (r.ok() && r.data.is_array()) {
      std::vector<Json> people;
      for (const auto& row : r.data)
        if (row.is_object() && row.contains("id") && row["id"].is_string()) {
          Json person = person_of(row);
          profiles_[row["id"].get<std::string>()] = person;
          people.push_back(std::move(person));
        }
      // Online results replace the cached list and fill the profile cache. An online failure falls
      // through to the cache below.
      participants_[key] = people;
      co_return people;
    }
  }
  if (auto it = participants_.find(key); it != participants_.end()) co_return it->second;
  // Offline and never asked: the owner and recipients the local tables know, with the profiles
  // seen so far (a mention needs an e-mail or a name to match).
  std::vector<std::string> ids;
  auto& table = type == "note" ? ctx_.db.notes : ctx_.db.tasks;
  if (auto r = table.get(id)) ids.push_back(text_of(*r, "user_id"));
  for (const auto& s : ctx_.db.shares.query(Query::where("[resource_type+resource_id]").equals({type, id}))) {
    ids.push_back(text_of(s, "owner_id"));
    ids.push_back(text_of(s, "shared_with_user_id"));
  }
  std::vector<Json> people;
  // Ids without a cached profile are skipped, and each person appears once even if they own one
  // share and receive another.
  for (const auto& pid : ids) {
    auto p = profiles_.find(pid);
    if (p == profiles_.end()) continue;
    if (std::find_if(people.begin(), people.end(), [&](const Json& x) { return x["id"] == pid; }) == people.end())
      people.push_back(p->second);
  }
  co_return people;
}

// Online only. It reads the decrypted view and reports the user's strongest permission. Example:
// share rows write, read, admin turn read into write, leave write on read, then become admin.
asio::awaitable<Json> SharingStore::shared_resource(std::string type, std::string id) {
  require_resource_type(type);
  require_uuid(id, "resource_id");
  const std::string uid = current_user();
  if (uid.empty() || !ctx_.online.is_online()) co_return nullptr;
  const std::string view = type == "note" ? "notes_decrypted" : "tasks_decrypted";
  auto r = co_await ctx_.client.from(view).select("*").eq("id", id).single().execute();
  if (!r.ok() || !r.data.is_object()) co_return nullptr;
  // "read" also stands when the view returned the row but no share rows came back for this user.
  std::string permission = "read";
  if (text_of(r.data, "user_id") == uid) {
    permission = "owner";
  } else {
    auto s = co_await ctx_.client.from("shares").select("permission").eq("resource_type", type).eq("resource_id", id).eq("shared_with_user_id", uid).execute();
    if (s.ok() && s.data.is_array())
      for (const auto& row : s.data) {
        const std::string p = text_of(row, "permission");
        if (p == "admin" || (p == "write" && permission == "read")) permission = p;
      }
  }
  co_return Json{{"resource", r.data}, {"permission", permission}};
}

// --- Replay ---

asio::awaitable<store::ReplayReport> SharingStore::sync_sharing() {
  // Shares replay before comments. Each group's counts are added into one report, and stopped is
  // set if either run stopped.
  const std::string uid = current_user();
  store::ReplayReport total;
  for (auto kind : {share_kind(), comment_kind()}) {
    store::ReplayOptions options;
    options.user_id = uid;
    // An entry belongs to whoever queued it; entries without queued_by fall back to the share's
    // owner_id.
    options.owner_of = [](const store::QueueEntry& e) {
      if (!e.data.is_object()) return std::string();
      std::string who = text_of(e.data, "queued_by");
      return who.empty() ? text_of(e.data, "owner_id") : who;
    };
    auto sender = [this, &kind](const store::QueueEntry& e) -> asio::awaitable<bool> {
      if (!e.data.is_object()) co_return false;
      Json data = e.data;
      // The queue's entity id is put into the data, because send and mark_synced read the id from
      // it.
      data["id"] = e.entity_id;
      const Outcome outcome = co_await send(kind.entity, e.operation, data, /*replay=*/true);
      // A refused or unreachable send reports failure to the queue and leaves the table unmarked.
      if (outcome != Outcome::kAccepted) co_return false;
      mark_synced(kind, data, e.operation);
      co_return true;
    };
    auto report = co_await ctx_.queue.replay(kind.entity, sender, options);
    total.sent += report.sent;
    total.failed += report.failed;
    total.dropped += report.dropped;
    total.stale += report.stale;
    total.stopped = total.stopped || report.stopped;
  }
  co_return total;
}

}  // namespace brindle::sharing
