#include "notes/notes_store.h"

#include "store/change_stamp.h"

#include <boost/asio/co_spawn.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/change_pull.h"
#include "store/replay_guard.h"
#include "store/uuid.h"

namespace brindle::notes {

namespace asio = boost::asio;
using store::prepare_for_supabase;
using store::Query;

namespace {

std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
}
bool non_empty_text(const Json& r, const char* f) {
  return r.contains(f) && r[f].is_string() && !r[f].get<std::string>().empty();
}
// Shapes the editor document the way every local write stores it.
void wrap_blocks(Json& record) {
  if (record.contains("content_blocks") && !record["content_blocks"].is_null() && !is_envelope(record["content_blocks"]))
    record["content_blocks"] = serialize_blocks(record["content_blocks"]);
}

}  // namespace

NotesStore::NotesStore(store::StoreContext& ctx, FolderLink link_folder)
    : ctx_(ctx), events_(ctx.events("notes")), link_folder_(std::move(link_folder)) {
  ctx_.on_session_end([this] { clear(); });
}
NotesStore::~NotesStore() { *alive_ = false; }

// Pages ask for the rows they draw (window()); the state carries no list.
Json NotesStore::state() const { return status_.with(Json::array()); }
void NotesStore::publish_reset() { events_.reset(state()); }
void NotesStore::clear() {
  status_.loading = false;
  status_.error.clear();
  publish_reset();
}
void NotesStore::publish_status() { events_.status(status_.loading, status_.error); }
void NotesStore::fail(const std::exception& e) { status_.fail(e, events_); }

std::string NotesStore::require_user() const { return ctx_.signed_in_user(); }

std::optional<Json> NotesStore::local(const std::string& user_id, const std::string& id) {
  return store::owned_record(ctx_.db.notes, user_id, id);
}
std::vector<Json> NotesStore::local_all(const std::string& user_id) {
  return ctx_.db.notes.query(Query::where("user_id").equals(user_id));
}
std::string NotesStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }

std::vector<Json> NotesStore::notes() const {
  const std::string uid = current_user();
  return uid.empty() ? std::vector<Json>{} : all_live_notes(ctx_.db, uid);
}

store::Window NotesStore::window(const NoteFilter& filter, store::WindowBounds bounds) const {
  const std::string uid = current_user();
  if (uid.empty()) return {};
  return note_window(ctx_.db, uid, filter, bounds);
}

std::vector<Json> NotesStore::live(const std::vector<std::string>& ids) const {
  const std::string uid = current_user();
  return uid.empty() ? std::vector<Json>{} : live_notes(ctx_.db, uid, ids);
}

void NotesStore::publish_change(const Json& record) {
  if (store::is_live(record)) events_.upsert(record);
  else events_.remove(store::text_of(record, "id"));
}

void NotesStore::spawn(asio::awaitable<void> work) {
  ++background_;
  auto alive = alive_;
  asio::co_spawn(ctx_.io, std::move(work), [this, alive](std::exception_ptr) {
    if (*alive) --background_;
  });
}

asio::awaitable<void> NotesStore::fetch_notes() {
  std::string uid;
  try {
    status_.error.clear();
    uid = current_user();
    // The pages read their windows from the local table at once; `loading` only while a device
    // with no note yet waits for its first pull.
    if (uid.empty() || !ctx_.db.notes.first(Query::where("user_id").equals(uid))) status_.loading = true;
    publish_status();
  } catch (const std::exception& e) {
    status_.loading = false;
    fail(e);
    co_return;
  }
  if (ctx_.online.is_online() && !uid.empty()) {
    // A page opened while a pull runs waits for that pull rather than starting another.
    try {
      store::SharedRun::Work work = [this, uid]() { return pull(uid); };
      co_await pulls_.join_or_run(std::move(work));
    } catch (const std::exception& e) {
      spdlog::warn("[Notes] fetch from the backend failed: {}", e.what());
    }
  }
  status_.loading = false;
  publish_status();
}

std::vector<std::string> NotesStore::merge_backend_rows(const std::string& uid, const Json& rows,
                                                        std::vector<Json>& written, std::set<std::string>* seen) {
  std::vector<std::string> held;
  std::set<std::string> queued;
  for (const auto& e : ctx_.queue.entries("note")) queued.insert(e.entity_id);
  std::vector<Json> writes;
  for (const auto& row : rows) {
    Json copy;
    try {
      copy = transform_supabase_note(row);
    } catch (const std::exception& e) {
      spdlog::warn("[Notes] a backend row was left out: {}", e.what());
      continue;
    }
    if (!copy.contains("id") || store::text_of(copy, "user_id") != uid) continue;
    const std::string id = copy["id"];
    if (seen) seen->insert(id);
    if (copy.contains("content_blocks")) {
      if (auto bare = deserialize_blocks(copy["content_blocks"])) copy["content_blocks"] = *bare;
    }
    auto existing = ctx_.db.notes.get(id);
    if (existing && store::text_of(*existing, "user_id") != uid) continue;
    // A note written here and not yet sent (a queued delete above all) must not be overwritten;
    // while its write waits, the pulls that follow read the row again.
    if (queued.count(id) || (existing && !existing->value("synced", false))) {
      if (queued.count(id)) held.push_back(id);
      continue;
    }
    // A deletion at the backend wins over a local edit it did not see (the edit, sent, left the row deleted).
    if (existing && ((store::is_live(copy) && store::newer_than_backend_copy(*existing, copy)) || *existing == copy))
      continue;
    writes.push_back(std::move(copy));
  }
  ctx_.db.transaction([&] { ctx_.db.notes.bulk_put(writes); });
  for (auto& w : writes) written.push_back(std::move(w));
  return held;
}

asio::awaitable<void> NotesStore::pull(std::string uid) {
  std::vector<Json> written;
  std::set<std::string> seen;
  store::PullOptions options;
  store::ChangeSource source{"notes", "notes_decrypted"};
  std::function<std::vector<std::string>(const Json&, bool)> merge = [this, &uid, &written, &seen](const Json& rows,
                                                                                                  bool all) {
    return merge_backend_rows(uid, rows, written, all ? &seen : nullptr);
  };
  auto outcome = co_await store::pull_changes(ctx_, std::move(source), uid, options, std::move(merge));
  if (!outcome.completed || (ctx_.user_id ? ctx_.user_id() : std::string()) != uid) co_return;
  std::vector<std::string> forgotten;
  // After reading every row: synced local notes the backend no longer has (purged) are gone.
  if (outcome.full && outcome.rows > 0) {
    ctx_.db.transaction([&] {
      for (const auto& n : local_all(uid)) {
        const std::string id = store::text_of(n, "id");
        if (n.value("synced", false) && !seen.count(id)) {
          ctx_.db.notes.remove(id);
          forgotten.push_back(id);
        }
      }
    });
  }
  // A few changes go out one by one; a first pull tells the pages to ask again.
  if (written.size() + forgotten.size() > kPulledOneByOne) {
    publish_reset();
    co_return;
  }
  for (const auto& record : written) publish_change(record);
  events_.remove(forgotten);
}

asio::awaitable<void> NotesStore::pull_all() {
  const std::string uid = require_user();
  // Soft-deleted rows come too: a note deleted on another device must end deleted here as well.
  store::SharedRun::Work work = [this, uid]() { return pull(uid); };
  co_await pulls_.run(std::move(work));
}

asio::awaitable<std::string> NotesStore::remote_write(Json record, std::string operation, bool embed) {
  const std::string id = record["id"];
  auto turn = co_await lanes_.enter(id);
  std::string failure;
  try {
    // The entry written with the record stays queued whenever this attempt does not end in an
    // accepted write: signed out meanwhile, another user signed in, a refusal, a network failure.
    const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
    if (uid.empty()) co_return std::string();
    // A note belongs to the user who wrote it: another signed-in user cannot take it over.
    if (store::text_of(record, "user_id") != uid) co_return std::string("Note belongs to another user");
    auto q = ctx_.client.from("notes");
    if (operation == "create") q.insert(prepare_for_supabase(record));
    else q.upsert(prepare_for_supabase(record));
    auto w = co_await q.execute();
    if (w.ok()) {
      auto rb = co_await ctx_.client.from("notes_decrypted").select("*").eq("id", id).single().execute();
      if (rb.ok()) {
        Json copy = transform_supabase_note(rb.data);
        copy["user_id"] = record["user_id"];
        ctx_.db.transaction([&] {
          auto current = ctx_.db.notes.get(id);
          // A later local edit raised the version while this write travelled: it wins, and its
          // own entry carries it.
          if (!current || version_of(*current) <= version_of(record)) {
            ctx_.db.notes.put(copy);
            publish_change(copy);
          }
          ctx_.queue.supersede("note", id, record, operation);
        });
        // The backend holds the note now, so its embedding can be computed (it answers 404 before).
        if (embed) ctx_.trigger_embedding("note", id);
        co_return std::string();
      }
      failure = rb.error ? rb.error->message : "Note could not be read back";
    } else {
      failure = w.error ? w.error->message : "Note could not be saved";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  co_return failure.empty() ? std::string("Note could not be saved") : failure;
}

void NotesStore::send_in_background(Json record, std::string operation, bool embed) {
  auto alive = alive_;
  spawn([](NotesStore* self, Json rec, std::string op, bool embed, std::shared_ptr<bool> alive) -> asio::awaitable<void> {
    if (*alive) co_await self->remote_write(std::move(rec), std::move(op), embed);
  }(this, std::move(record), std::move(operation), embed, alive));
}

asio::awaitable<std::string> NotesStore::add_note(Json fields, std::optional<std::string> folder_id, bool wait) {
  if (!fields.is_object()) throw Error("invalid_input", "Note fields must be an object");
  try {
    const std::string uid = require_user();
    if (folder_id) store::require_uuid(*folder_id, "folderId");
    for (const char* f : {"user_id", "version", "synced", "created_at", "deleted_at"}) fields.erase(f);
    std::string id;
    if (fields.contains("id") && !fields["id"].is_null()) {
      if (!fields["id"].is_string()) throw Error("invalid_input", "id must be a UUID");
      id = fields["id"];
      store::require_uuid(id, "id");
    } else {
      id = store::new_uuid_v4();
    }
    Note n = Note::from_json(fields);
    if (auto existing = ctx_.db.notes.get(id)) {
      if (store::text_of(*existing, "user_id") != uid) throw Error("invalid_input", "Note id already in use");
      Json changes = Json::object();
      for (const char* f : {"title", "content", "content_blocks", "template_type"})
        if (fields.contains(f)) changes[f] = fields[f];
      co_await update_note(id, changes, wait);
      co_return id;
    }
    const Moment now = ctx_.now();
    n.id = id;
    n.user_id = uid;
    n.created_at = now;
    n.updated_at = now;
    n.version = 1;
    n.synced = false;
    n.content_format = "blocks";
    Json record = n.to_json();
    wrap_blocks(record);

    // The note and its "create" entry are stored together, online too: the remote attempt may
    // never end, and the entry is what the next "Sync" sends.
    ctx_.queue.write_and_enqueue(ctx_.db.notes, record, "note", "create", record);
    events_.upsert(record);
    if (folder_id && link_folder_) co_await link_folder_(id, *folder_id);
    ctx_.audit_create("note", id, {{"title", record.value("title", Json(nullptr))},
                                   {"template_type", record.value("template_type", Json(nullptr))}});
    if (ctx_.online.is_online() && wait) {
      auto failure = co_await remote_write(record, "create", /*embed=*/true);
      if (!failure.empty()) throw Error("remote_failed", failure);
    } else if (ctx_.online.is_online()) {
      send_in_background(record, "create", /*embed=*/true);
    }
    co_return id;
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

Json NotesStore::next_version(const Json& old, const Json& changes) const {
  Json merged = old;
  for (auto it = changes.begin(); it != changes.end(); ++it) merged[it.key()] = *it;
  Note n = Note::from_json(merged);
  n.content_format = "blocks";
  Json record = n.to_json();
  store::stamp_change(old, record, ctx_.now());
  wrap_blocks(record);
  return record;
}

bool NotesStore::append_to_note(const std::string& uid, const std::string& id, const std::string& markdown,
                                const Json& blocks, const std::function<void()>& also) {
  std::optional<Json> old, record;
  ctx_.db.transaction([&] {
    old = local(uid, id);
    if (old && store::is_live(*old)) {
      const std::string content = store::text_of(*old, "content");
      Json changes = {{"content", store::is_blank(content) ? markdown : content + "\n\n" + markdown}};
      auto document = old->contains("content_blocks") ? deserialize_blocks((*old)["content_blocks"]) : std::nullopt;
      if (document && !document->empty() && blocks.is_array()) {
        for (const auto& b : blocks) document->push_back(b);
        changes["content_blocks"] = std::move(*document);
      }
      record = next_version(*old, changes);
      ctx_.queue.write_and_enqueue(ctx_.db.notes, *record, "note", "update", *record);
    }
    if (also) also();
  });
  if (!record) return false;
  publish_change(*record);
  ctx_.audit_update("note", id, {{"title", old->value("title", Json(nullptr))}, {"content", old->value("content", Json(nullptr))}},
                    {{"title", record->value("title", Json(nullptr))}, {"content", record->value("content", Json(nullptr))}});
  if (ctx_.online.is_online()) send_in_background(*record, "update", /*embed=*/true);
  return true;
}

asio::awaitable<void> NotesStore::update_note(std::string id, Json changes, bool wait) {
  if (!changes.is_object()) throw Error("invalid_input", "Note changes must be an object");
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Note not found");
    for (const char* f : {"id", "user_id", "version", "synced", "created_at"}) changes.erase(f);
    Json record = next_version(*old, changes);

    ctx_.queue.write_and_enqueue(ctx_.db.notes, record, "note", "update", record);
    publish_change(record);
    ctx_.audit_update("note", id,
                      {{"title", old->value("title", Json(nullptr))}, {"content", old->value("content", Json(nullptr))}},
                      {{"title", record.value("title", Json(nullptr))}, {"content", record.value("content", Json(nullptr))}});
    const bool text_changed = non_empty_text(changes, "title") || non_empty_text(changes, "content");
    if (ctx_.online.is_online() && wait) {
      auto failure = co_await remote_write(record, "update", text_changed);
      if (!failure.empty()) throw Error("remote_failed", failure);
    } else if (ctx_.online.is_online()) {
      send_in_background(record, "update", text_changed);
    }
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> NotesStore::delete_note(std::string id) {
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) co_return;
    Json record = *old;
    const std::string now = ctx_.now_iso();
    record["deleted_at"] = now;
    record["synced"] = false;
    // A newer version: a read-back of an earlier write still travelling cannot bring the note back.
    record["version"] = version_of(*old) + 1;
    // The entry names its owner: only that user's session may replay it.
    const Json queued = {{"id", id}, {"deleted_at", now}, {"user_id", uid}};
    ctx_.queue.write_and_enqueue(ctx_.db.notes, record, "note", "delete", queued);
    events_.remove(id);
    ctx_.audit_delete("note", id, {{"title", old->value("title", Json(nullptr))}});
    if (!ctx_.online.is_online()) co_return;
    // After the note's earlier writes: a create still travelling would otherwise land after it.
    auto turn = co_await lanes_.enter(id);
    try {
      // The deletion carries its own edit time, as every write does, so the last write is told by
      // the devices' times alone.
      Json deletion = store::field("deleted_at", now);
      deletion["updated_at"] = now;
      auto r = co_await ctx_.client.from("notes").update(deletion).eq("id", id).execute();
      if (r.ok()) {
        ctx_.db.transaction([&] {
          ctx_.db.notes.update(id, {{"synced", true}});
          ctx_.queue.supersede("note", id, record, "delete");
        });
      }
    } catch (const std::exception& e) {
      spdlog::warn("[Notes] deletion of {} did not reach the backend: {}", id, e.what());
    }
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

Json NotesStore::refresh_note(const std::string& id) {
  try {
    std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
    if (uid.empty() || !store::is_uuid(id)) return nullptr;
    auto n = local(uid, id);
    if (!n) return nullptr;
    publish_change(*n);
    return *n;
  } catch (const std::exception& e) {
    fail(e);
    return nullptr;
  }
}

asio::awaitable<store::ReplayReport> NotesStore::sync_notes() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  store::ReplayOptions options;
  options.user_id = uid;
  // Entries queued before deletes named their owner: the local note tells whose they are.
  options.owner_of = [this](const store::QueueEntry& e) {
    auto n = ctx_.db.notes.get(e.entity_id);
    return n ? store::text_of(*n, "user_id") : std::string();
  };
  auto guard = co_await store::ReplayGuard::read(ctx_.client, "notes", ctx_.queue.entries("note"));
  options.is_stale = guard.stale_rule(ctx_.db.notes, uid);
  auto sender = [this, uid](const store::QueueEntry& e) -> asio::awaitable<bool> {
    if (e.operation == "delete") {
      // Accepted but no row changed (the row is another user's, hidden by the row rules, or not
      // there at all) is not a delivered delete.
      // The same soft delete as the one sent at once: a row removed outright would refuse every
      // later write another device made to the note before it learnt of the deletion.
      const std::string deleted_at = e.data.is_object() && e.data.contains("deleted_at") && e.data["deleted_at"].is_string()
                                         ? e.data["deleted_at"].get<std::string>()
                                         : ctx_.now_iso();
      Json deletion = store::field("deleted_at", deleted_at);
      deletion["updated_at"] = deleted_at;
      auto r = co_await ctx_.client.from("notes").update(deletion, /*returning=*/true).eq("id", e.entity_id).execute();
      if (!r.ok() || !r.data.is_array() || r.data.empty()) co_return false;
      // The local copy is what the backend holds now (nothing): a later write from another device
      // may bring the note back at a pull, which an unsynced copy would refuse for ever.
      if (local(uid, e.entity_id)) ctx_.db.notes.update(e.entity_id, {{"synced", true}});
      co_return true;
    }
    Json data = e.data;
    data["user_id"] = uid;
    store::BackendResult r;
    if (e.operation == "create") {
      r = co_await ctx_.client.from("notes").upsert(prepare_for_supabase(data), "id", true).single().execute();
    } else {
      r = co_await ctx_.client.from("notes").update(prepare_for_supabase(data), true).eq("id", e.entity_id).single().execute();
    }
    if (!r.ok()) co_return false;
    auto current = local(uid, e.entity_id);
    if (current && version_of(*current) <= version_of(e.data)) ctx_.db.notes.update(e.entity_id, {{"synced", true}});
    // A note written offline gets its embedding once the backend holds it.
    ctx_.trigger_embedding("note", e.entity_id);
    co_return true;
  };
  co_return co_await ctx_.queue.replay("note", sender, options);
}

}  // namespace brindle::notes
