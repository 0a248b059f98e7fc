/*
 * Keeps the signed-in user's tags and their note and task links in memory (tags_, note_tags_,
 * task_tags_), loaded from the local tables by fetch_tags and sent to the pages as events. Each
 * tag change goes through write: it is stored locally with its queue entry first, then, when
 * online, sent by send_tag and, once a row comes back, committed by mark_sent, which marks it
 * synced and takes the backend's usage_count. Links are stored through store_link or store_unlink
 * and sent with send_link, after which refresh_usage reads the counts only the backend keeps.
 * sync_tags replays queued "tag" entries under ReplayGuard's staleness rule, then replays links
 * and refreshes counts.
 */
#include "notes/tags_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/replay_guard.h"
#include "store/text_fold.h"
#include "store/uuid.h"

namespace brindle::notes {

namespace asio = boost::asio;
using store::prepare_for_supabase;
using store::Query;

namespace {

// A record with no integer version counts as version 1, so a copy written before versions existed
// compares equal to a fresh version 1.
std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 1;
}

}  // namespace

// Only "note" and "task" are accepted; anything else throws invalid_input, which is also how
// set_links checks its kind before doing anything.
LinkTable TagsStore::link_kind(const std::string& kind) const {
  if (kind == "note") return {ctx_.db.note_tags, "note_tags", "note_id", "tag_id", "note_tag"};
  if (kind == "task") return {ctx_.db.task_tags, "task_tags", "task_id", "tag_id", "task_tag"};
  throw Error("invalid_input", "entity type must be note or task");
}

Json TagsStore::state() const {
  // The status built around the tag list, with both link maps added beside it.
  Json s = status_.with(tags_);
  s["noteTags"] = note_tags_;
  s["taskTags"] = task_tags_;
  return s;
}
void TagsStore::publish_reset() { events_.reset(state()); }
// All three in-memory collections are emptied, loading and error are reset, and the empty state is
// published, so pages drop the previous user's tags.
void TagsStore::clear() {
  tags_.clear();
  note_tags_.clear();
  task_tags_.clear();
  status_.loading = false;
  status_.error.clear();
  publish_reset();
}
// What the pages get beside loading and error.
Json TagsStore::status_extras() const { return {{"noteTags", note_tags_}, {"taskTags", task_tags_}}; }
void TagsStore::publish_links() { events_.status(status_.loading, status_.error, status_extras()); }
void TagsStore::publish_record(const Json& record) { events_.put_in(tags_, record); }
void TagsStore::fail(const std::exception& e) { status_.fail(e, events_, status_extras()); }
std::string TagsStore::require_user() const { return ctx_.signed_in_user(); }
std::optional<Json> TagsStore::local(const std::string& user_id, const std::string& id) {
  return store::owned_record(ctx_.db.tags, user_id, id);
}

// Synchronous and local only. The list holds every tag row of the user, deleted ones included; the
// read helpers below filter with is_live. Links are gathered only for the user's own tag ids. A
// failure keeps whatever was assigned before it, and the reset is published either way.
void TagsStore::fetch_tags() {
  try {
    status_.error.clear();
    // With no one signed in the list becomes empty rather than raising not_authenticated.
    const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
    tags_ = uid.empty() ? std::vector<Json>{} : ctx_.db.tags.query(Query::where("user_id").equals(uid));
    std::set<std::string> mine;
    for (const auto& t : tags_) mine.insert(t["id"].get<std::string>());
    task_tags_ = store::links_by_owner(ctx_.db.task_tags, "task_id", "tag_id", mine);
    note_tags_ = store::links_by_owner(ctx_.db.note_tags, "note_id", "tag_id", mine);
  } catch (const std::exception& e) {
    status_.error = e.what();
  }
  status_.loading = false;
  publish_reset();
}

// Answers the row the backend returned, or nullopt when it refused. A first create uses insert; a
// replayed create uses upsert on id, so an earlier attempt that landed but lost its answer is not
// sent again as a duplicate insert. A delete sends only deleted_at and updated_at.
asio::awaitable<std::optional<Json>> TagsStore::send_tag(const Json& record, const std::string& operation, bool replay) {
  const std::string id = record["id"];
  store::BackendResult r;
  // The row comes back with the backend's usage_count, which only the backend keeps.
  if (operation == "create" && !replay)
    r = co_await ctx_.client.from("tags").insert(prepare_for_supabase(record), /*returning=*/true).execute();
  else if (operation == "create" || operation == "update")
    r = co_await ctx_.client.from("tags").upsert(prepare_for_supabase(record), "id", /*returning=*/true).execute();
  else {
    // With its own edit time: the row must not keep the time of the copy it deleted (see folders).
    Json deletion = store::field("deleted_at", record["deleted_at"]);
    // Without its own updated_at, the deletion time doubles as the edit time.
    deletion["updated_at"] = record.value("updated_at", record["deleted_at"]);
    r = co_await ctx_.client.from("tags").update(deletion, /*returning=*/true).eq("id", id).execute();
  }
  // Accepted with no row written (another user's tag, hidden by the row rules) is not accepted.
  if (!r.ok() || !r.data.is_array() || r.data.empty() || !r.data[0].is_object()) co_return std::nullopt;
  co_return r.data[0];
}

// Commits one accepted send. Starting from the current local copy, it sets synced only when that
// copy is gone, the send was a delete, or the copy is live and no newer. For example, sent version
// 3 against local version 4 after another edit stays unsynced, because that edit's entry still has
// to go. The put and the queue change share one transaction.
Json TagsStore::mark_sent(const Json& sent, const std::string& operation, const Json& row) {
  const std::string id = sent["id"];
  Json stored = sent;
  ctx_.db.transaction([&] {
    auto current = ctx_.db.tags.get(id);
    if (current) stored = *current;
    // A later local change (an edit, or a deletion, which keeps the version) keeps the tag
    // unsynced: its own entry still has to go.
    if (!current || operation == "delete" || (version_of(*current) <= version_of(sent) && store::is_live(*current)))
      stored["synced"] = true;
    if (row.contains("usage_count") && row["usage_count"].is_number_integer()) stored["usage_count"] = row["usage_count"];
    ctx_.db.tags.put(stored);
    ctx_.queue.supersede("tag", id, sent, operation);
  });
  return stored;
}

// Returns normally whether or not the send worked: a refused send (no row) or a thrown one leaves
// the record unsynced with its queue entry, and the pages get the unsynced copy.
asio::awaitable<void> TagsStore::write(Json record, const std::string& operation) {
  const std::string id = record["id"];
  record["synced"] = false;
  // Stored with its entry before anything is sent, online too: an attempt that never ends leaves
  // the entry for the next "Sync".
  ctx_.queue.write_and_enqueue(ctx_.db.tags, record, "tag", operation, record);
  if (ctx_.online.is_online()) {
    try {
      std::optional<Json> row = co_await send_tag(record, operation, /*replay=*/false);
      if (row) record = mark_sent(record, operation, *row);
    } catch (const std::exception& e) {
      spdlog::warn("[Tags] {} of {} did not reach the backend: {}", operation, id, e.what());
    }
  }
  publish_record(record);
}

// With tag_id only that tag's count is read, otherwise every tag of the user. Failures are logged
// and swallowed so they never fail the link change that called it.
asio::awaitable<void> TagsStore::refresh_usage(std::string user_id, std::optional<std::string> tag_id) {
  try {
    auto q = ctx_.client.from("tags").select("id,usage_count").eq("user_id", user_id);
    if (tag_id) q.eq("id", *tag_id);
    auto r = co_await q.execute();
    if (!r.ok() || !r.data.is_array()) co_return;
    // The session may have changed while the answer travelled.
    if ((ctx_.user_id ? ctx_.user_id() : std::string()) != user_id) co_return;
    for (const auto& row : r.data) {
      if (!row.is_object() || !row.contains("id") || !row["id"].is_string() || !row.contains("usage_count") ||
          !row["usage_count"].is_number_integer())
        continue;
      auto t = local(user_id, row["id"].get<std::string>());
      // Tags missing locally are skipped, as are counts that did not change, so nothing is
      // republished without a change.
      if (!t || t->value("usage_count", Json(nullptr)) == row["usage_count"]) continue;
      (*t)["usage_count"] = row["usage_count"];
      ctx_.db.tags.update((*t)["id"], {{"usage_count", row["usage_count"]}});
      publish_record(*t);
    }
  } catch (const std::exception& e) {
    spdlog::warn("[Tags] usage counts could not be read: {}", e.what());
  }
}

// A non-object is rejected before the try, so that error is not recorded in the status. Only five
// fields are taken from the input and null values are dropped. Defaults are the colour below, not
// favourite, usage 0 and version 1.
asio::awaitable<std::string> TagsStore::add_tag(Json fields) {
  if (!fields.is_object()) throw Error("invalid_input", "Tag fields must be an object");
  try {
    const std::string uid = require_user();
    if (!fields.contains("name") || !fields["name"].is_string() || store::is_blank(fields["name"].get<std::string>()))
      throw Error("invalid_input", "Tag name is required");
    Json accepted = Json::object();
    for (const char* f : {"name", "description", "color", "icon", "is_favorite"})
      if (fields.contains(f) && !fields[f].is_null()) accepted[f] = fields[f];
    Tag tag = Tag::from_json(accepted);
    const Moment now = ctx_.now();
    tag.id = store::new_uuid_v4();
    tag.user_id = uid;
    if (!tag.color) tag.color = "#3b82f6";
    if (!tag.is_favorite) tag.is_favorite = false;
    tag.usage_count = 0;
    tag.created_at = now;
    tag.updated_at = now;
    tag.version = 1;
    co_await write(tag.to_json(), "create");
    co_return *tag.id;
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// The fields the store owns (id, owner, version, synced, created_at, usage_count) are stripped
// from the changes. A name, when it is given, must be a non-blank string. The merged result is
// passed through Tag so the stored record keeps Tag's shape.
asio::awaitable<void> TagsStore::update_tag(std::string id, Json changes) {
  if (!changes.is_object()) throw Error("invalid_input", "Tag changes must be an object");
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Tag not found");
    for (const char* f : {"id", "user_id", "version", "synced", "created_at", "usage_count"}) changes.erase(f);
    if (changes.contains("name") && (!changes["name"].is_string() || store::is_blank(changes["name"].get<std::string>())))
      throw Error("invalid_input", "Tag name is required");
    Json merged = *old;
    for (auto it = changes.begin(); it != changes.end(); ++it) merged[it.key()] = *it;
    Json record = Tag::from_json(merged).to_json();
    store::stamp_change(*old, record, ctx_.now());
    co_await write(std::move(record), "update");
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// A soft delete: the tag row stays with deleted_at set to the edit time just stamped. After the
// write, the tag's local link rows are removed together in one transaction, and its id is dropped
// from every owner in both maps.
asio::awaitable<void> TagsStore::delete_tag(std::string id) {
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Tag not found");
    Json record = *old;
    store::stamp_change(*old, record, ctx_.now());
    record["deleted_at"] = record["updated_at"];
    co_await write(record, "delete");
    ctx_.db.transaction([&] {
      ctx_.db.task_tags.remove_where(Query::where("tag_id").equals(id));
      ctx_.db.note_tags.remove_where(Query::where("tag_id").equals(id));
    });
    for (auto* map : {&note_tags_, &task_tags_})
      for (auto& [owner, ids] : *map) std::erase(ids, id);
    publish_links();
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// Searches the in-memory list, so a tag not yet loaded by fetch_tags is reported as not found. An
// absent is_favorite counts as false before it is flipped.
asio::awaitable<void> TagsStore::toggle_favorite(std::string id) {
  auto it = std::find_if(tags_.begin(), tags_.end(), [&](const Json& t) { return t["id"] == id; });
  if (it == tags_.end()) {
    status_.error = "Tag not found";
    publish_links();
    throw Error("not_found", "Tag not found");
  }
  Json change = store::field("is_favorite", !it->value("is_favorite", false));
  co_await update_tag(id, std::move(change));
}

// The tag must be the user's and live. The in-memory list gains the id once even if it is linked
// twice. The link is sent only when store_link gave something to send and the app is online; usage
// is refreshed only after a send that succeeded.
asio::awaitable<void> TagsStore::add_link(std::string kind, std::string owner_id, std::string tag_id) {
  try {
    auto k = link_kind(kind);
    store::require_uuid(owner_id, k.owner_field);
    store::require_uuid(tag_id, "tag_id");
    const std::string uid = require_user();
    auto tag = local(uid, tag_id);
    if (!tag || !store::is_live(*tag)) throw Error("not_found", "Tag not found");
    auto pending = store_link(ctx_, k, uid, owner_id, tag_id);
    auto& ids = (kind == "note" ? note_tags_ : task_tags_)[owner_id];
    if (std::find(ids.begin(), ids.end(), tag_id) == ids.end()) ids.push_back(tag_id);
    publish_links();
    if (pending && ctx_.online.is_online()) {
      const bool sent = co_await send_link(ctx_, k, std::move(*pending));
      if (sent) co_await refresh_usage(uid, tag_id);
    }
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// Unlike add_link, failures here are recorded in the status and not rethrown. The local removal
// stays even when the backend send fails.
asio::awaitable<void> TagsStore::remove_link(std::string kind, std::string owner_id, std::string tag_id) {
  try {
    auto k = link_kind(kind);
    store::require_uuid(owner_id, k.owner_field);
    store::require_uuid(tag_id, "tag_id");
    const std::string uid = require_user();
    auto pending = store_unlink(ctx_, k, uid, owner_id, tag_id);
    auto& map = kind == "note" ? note_tags_ : task_tags_;
    if (auto it = map.find(owner_id); it != map.end()) std::erase(it->second, tag_id);
    publish_links();
    if (ctx_.online.is_online()) {
      const bool sent = co_await send_link(ctx_, k, std::move(pending));
      if (sent) {
        co_await refresh_usage(uid, tag_id);
      } else {
        status_.error = "Tag link could not be removed from the backend";
        publish_links();
      }
    }
  } catch (const std::exception& e) {
    status_.error = *e.what() ? e.what() : "Unknown error";
    publish_links();
  }
}

// No user or a non-UUID owner gives an empty list rather than an error. Only tags the user owns
// are kept, each once, in link-row order.
std::vector<std::string> TagsStore::linked_tags(const std::string& kind, const std::string& owner_id) const {
  // Read from the link table, not the published map: a page may ask before the first fetch
  // loaded it, and would then clear the note's tags at its next save.
  auto k = link_kind(kind);
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  std::vector<std::string> out;
  if (uid.empty() || !store::is_uuid(owner_id)) return out;
  for (const auto& l : k.local.query(Query::where(k.owner_field).equals(owner_id))) {
    const std::string tag = store::text_of(l, "tag_id");
    if (store::owned_record(ctx_.db.tags, uid, tag) && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  }
  return out;
}

// Every id is checked before any change is made. Additions run before removals, one awaited call
// at a time. For example, current {A,B} and wanted {B,C} first adds C, then removes A. A failed
// add throws and stops the rest; a failed remove does not.
asio::awaitable<void> TagsStore::set_links(std::string kind, std::string owner_id, std::vector<std::string> tag_ids) {
  link_kind(kind);
  store::require_uuid(owner_id, "id");
  for (const auto& t : tag_ids) store::require_uuid(t, "tag id");
  const auto current = linked_tags(kind, owner_id);
  for (const auto& t : tag_ids)
    if (std::find(current.begin(), current.end(), t) == current.end()) co_await add_link(kind, owner_id, t);
  for (const auto& t : current)
    if (std::find(tag_ids.begin(), tag_ids.end(), t) == tag_ids.end()) co_await remove_link(kind, owner_id, t);
}

// Null when the id is absent or the tag is deleted.
Json TagsStore::tag_by_id(const std::string& id) const {
  for (const auto& t : tags_)
    if (t["id"] == id && store::is_live(t)) return t;
  return nullptr;
}

// Matches the whole case-folded name and returns the first live match in list order.
Json TagsStore::tag_by_name(const std::string& name) const {
  const std::string wanted = store::fold_case(name);
  for (const auto& t : tags_)
    if (store::is_live(t) && store::fold_case(store::text_of(t, "name")) == wanted) return t;
  return nullptr;
}

// "Work" reuses an existing live "work"; otherwise a new tag is created with the given colour, and
// add_tag's checks apply.
asio::awaitable<std::string> TagsStore::get_or_create_tag(std::string name, std::string color) {
  Json existing = tag_by_name(name);
  if (!existing.is_null()) co_return existing["id"].get<std::string>();
  Json fields = store::field("name", name);
  fields["color"] = color;
  fields["is_favorite"] = false;
  co_return co_await add_tag(std::move(fields));
}

std::vector<Json> TagsStore::favorite_tags() const {
  std::vector<Json> out;
  for (const auto& t : tags_)
    if (store::is_live(t) && t.value("is_favorite", false)) out.push_back(t);
  return out;
}

// The stable sort keeps list order among equal counts, and a missing count counts as 0. A count of
// 0 returns nothing.
std::vector<Json> TagsStore::popular_tags(std::size_t count) const {
  std::vector<Json> out;
  for (const auto& t : tags_)
    if (store::is_live(t)) out.push_back(t);
  std::stable_sort(out.begin(), out.end(),
                   [](const Json& a, const Json& b) { return a.value("usage_count", 0) > b.value("usage_count", 0); });
  if (out.size() > count) out.resize(count);
  return out;
}

// Case-folded substring search over name and description. Empty text matches every live tag.
std::vector<Json> TagsStore::search_tags(const std::string& text) const {
  const std::string q = store::fold_case(text);
  std::vector<Json> out;
  for (const auto& t : tags_)
    if (store::is_live(t) && (store::fold_case(store::text_of(t, "name")).find(q) != std::string::npos ||
                       store::fold_case(store::text_of(t, "description")).find(q) != std::string::npos))
      out.push_back(t);
  return out;
}

// The guard's versions are read before the replay so that entries the backend has moved past are
// dropped, not resent. With no user, link replay and count refresh are skipped.
asio::awaitable<store::ReplayReport> TagsStore::sync_tags() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  store::ReplayOptions options;
  options.user_id = uid;
  auto guard = co_await store::ReplayGuard::read(ctx_.client, "tags", ctx_.queue.entries("tag"));
  options.is_stale = guard.stale_rule(ctx_.db.tags, uid);
  auto sender = [this, uid](const store::QueueEntry& e) -> asio::awaitable<bool> {
    // The id comes from the entry rather than its data, so data without an id is still sent under
    // the right record.
    if (!e.data.is_object()) co_return false;
    Json data = e.data;
    data["id"] = e.entity_id;
    std::optional<Json> row = co_await send_tag(data, e.operation, /*replay=*/true);
    if (!row) co_return false;
    // A send that succeeded counts as sent even when the local copy is gone or belongs to no one
    // signed in; only then is there nothing to mark or publish.
    if (local(uid, e.entity_id)) publish_record(mark_sent(data, e.operation, *row));
    co_return true;
  };
  auto report = co_await ctx_.queue.replay("tag", sender, options);
  if (uid.empty()) co_return report;
  // Links made while the backend was out of reach, then the counts the backend keeps from them.
  for (const char* k : {"note", "task"}) co_await replay_links(ctx_, link_kind(k), uid);
  co_await refresh_usage(uid, std::nullopt);
  co_return report;
}

}  // namespace brindle::notes
