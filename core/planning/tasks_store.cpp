#include "planning/tasks_store.h"

#include "store/change_stamp.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <spdlog/spdlog.h>

#include <map>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/change_pull.h"
#include "store/replay_guard.h"
#include "store/uuid.h"

namespace brindle::planning {

namespace asio = boost::asio;
using store::prepare_for_supabase;
using store::Query;
using store::text_of;

namespace {

std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
}
std::string text_or_empty(const Json& r, const char* f) {
  return r.contains(f) && r[f].is_string() ? r[f].get<std::string>() : std::string();
}
Json audit_values(const Json& r) {
  return {{"title", r.value("title", Json(nullptr))}, {"status", r.value("status", Json(nullptr))},
          {"priority", r.value("priority", Json(nullptr))}};
}
// Fields a caller may never set: they belong to the store (owner, key, version, local flag).
Json without_owned_fields(Json fields) {
  for (const char* f : {"id", "user_id", "version", "synced", "created_at"}) fields.erase(f);
  return fields;
}

}  // namespace

TasksStore::TasksStore(store::StoreContext& ctx, FolderLink link_folder)
    : ctx_(ctx), events_(ctx.events("tasks")), link_folder_(std::move(link_folder)) {
  ctx_.on_session_end([this] { clear(); });
}

// Pages ask for the rows they draw (window()); the state carries no list.
Json TasksStore::state() const { return status_.with(Json::array()); }
void TasksStore::publish_reset() { events_.reset(state()); }
void TasksStore::clear() {
  status_.loading = false;
  status_.error.clear();
  publish_reset();
}
void TasksStore::publish_status() { events_.status(status_.loading, status_.error); }
void TasksStore::fail(const std::exception& e) { status_.fail(e, events_); }

std::string TasksStore::require_user() const { return ctx_.signed_in_user(); }

std::optional<Json> TasksStore::local(const std::string& user_id, const std::string& id) {
  return store::owned_record(ctx_.db.tasks, user_id, id);
}

std::string TasksStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }

std::vector<Json> TasksStore::tasks() const {
  const std::string uid = current_user();
  return uid.empty() ? std::vector<Json>{} : all_live_tasks(ctx_.db, uid);
}

store::Window TasksStore::window(const TaskFilter& filter, store::WindowBounds bounds) const {
  const std::string uid = current_user();
  if (uid.empty()) return {};
  return task_window(ctx_.db, uid, filter, bounds);
}

std::vector<Json> TasksStore::live(const std::vector<std::string>& ids) const {
  const std::string uid = current_user();
  return uid.empty() ? std::vector<Json>{} : live_tasks(ctx_.db, uid, ids);
}

std::vector<Json> TasksStore::for_calendar(Moment start, Moment end) const {
  const std::string uid = current_user();
  return uid.empty() ? std::vector<Json>{} : calendar_tasks(ctx_.db, uid, start, end);
}

void TasksStore::publish_change(const Json& record) {
  if (store::is_live(record)) events_.upsert(record);
  else events_.remove(text_of(record, "id"));
}

void TasksStore::spawn(asio::awaitable<void> work) { background_.spawn(ctx_.io, std::move(work)); }

void TasksStore::check_parent(const std::string& user_id, const std::string& id, const std::optional<std::string>& parent) {
  if (!parent) return;
  store::require_uuid(*parent, "parent_task_id");
  if (*parent == id) throw Error("invalid_input", "A task cannot be its own parent");
  std::set<std::string> seen;
  std::optional<std::string> at = parent;
  bool first = true;
  while (at && seen.insert(*at).second) {
    auto p = local(user_id, *at);
    if (!p || (first && !store::is_live(*p))) {
      if (first) throw Error("not_found", "Parent task not found");
      break;
    }
    first = false;
    if (*at == id) throw Error("invalid_input", "A task cannot be placed under one of its own sub-tasks");
    at = p->contains("parent_task_id") && (*p)["parent_task_id"].is_string()
             ? std::optional((*p)["parent_task_id"].get<std::string>())
             : std::nullopt;
    if (at && *at == id) throw Error("invalid_input", "A task cannot be placed under one of its own sub-tasks");
  }
}

void TasksStore::store_read_back(const Json& sent, const Json& row) {
  Json copy = transform_supabase_task(row);
  const std::string id = sent["id"];
  auto current = ctx_.db.tasks.get(id);
  // A later local edit raised the version while this write travelled: that edit wins, and its
  // own write (or queue entry) will carry it.
  if (current && version_of(*current) > version_of(sent)) return;
  // The owner is the one who wrote it, whatever the row says.
  copy["user_id"] = sent["user_id"];
  ctx_.db.tasks.put(copy);
  publish_change(copy);
}

void TasksStore::store_read_backs(const std::vector<Json>& sent, const Json& rows) {
  std::map<std::string, const Json*> by_id;
  for (const auto& r : rows)
    if (r.is_object() && r.contains("id") && r["id"].is_string()) by_id[r["id"].get<std::string>()] = &r;
  for (const auto& d : sent) {
    const std::string id = d["id"];
    try {
      if (auto it = by_id.find(id); it != by_id.end()) {
        store_read_back(d, *it->second);
      } else if (auto current = ctx_.db.tasks.get(id); current && version_of(*current) == version_of(d)) {
        // The backend took this version but its copy could not be read: the local one is that copy.
        ctx_.db.tasks.update(id, {{"synced", true}});
      }
      // A task written offline gets its embedding once the backend holds it.
      ctx_.trigger_embedding("task", id);
    } catch (const std::exception& e) {
      spdlog::warn("[Tasks] the accepted copy of {} was not stored: {}", id, e.what());
    }
  }
}

asio::awaitable<void> TasksStore::fetch_tasks() {
  std::string uid;
  try {
    status_.error.clear();
    uid = current_user();
    // The pages read their windows from the local table at once; `loading` only while a device
    // with no task yet waits for its first pull.
    if (uid.empty() || !ctx_.db.tasks.first(Query::where("user_id").equals(uid))) status_.loading = true;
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
      spdlog::warn("[Tasks] fetch from the backend failed: {}", e.what());
    }
  }
  status_.loading = false;
  publish_status();
}

std::vector<std::string> TasksStore::merge_backend_rows(const std::string& uid, const Json& rows,
                                                        std::vector<Json>& written) {
  std::vector<std::string> held;
  std::set<std::string> queued;
  for (const auto& e : ctx_.queue.entries("task")) queued.insert(e.entity_id);
  std::vector<Json> writes;
  for (const auto& row : rows) {
    Json copy;
    try {
      copy = transform_supabase_task(row);
    } catch (const std::exception& e) {
      spdlog::warn("[Tasks] a backend row was left out: {}", e.what());
      continue;
    }
    if (text_of(copy, "user_id") != uid || !copy.contains("id")) continue;
    auto existing = ctx_.db.tasks.get(copy["id"]);
    if (existing) {
      // Another user's record, an edit the backend has not accepted yet, or a newer local copy wins.
      if (text_of(*existing, "user_id") != uid) continue;
      if (!existing->value("synced", false)) {
        // Held back while its write waits to be sent; the pulls that follow read it again.
        if (queued.count(text_of(copy, "id"))) held.push_back(text_of(copy, "id"));
        continue;
      }
      // A deletion at the backend wins over a local edit it did not see (the edit, sent, left the row deleted).
      if (store::is_live(copy) && store::newer_than_backend_copy(*existing, copy)) continue;
      if (*existing == copy) continue;
    }
    writes.push_back(std::move(copy));
  }
  ctx_.db.transaction([&] { ctx_.db.tasks.bulk_put(writes); });
  for (auto& w : writes) written.push_back(std::move(w));
  return held;
}

asio::awaitable<void> TasksStore::pull(std::string uid) {
  std::vector<Json> written;
  store::PullOptions options;
  store::ChangeSource source{"tasks", "tasks_decrypted"};
  std::function<std::vector<std::string>(const Json&, bool)> merge = [this, &uid, &written](const Json& rows, bool) {
    return merge_backend_rows(uid, rows, written);
  };
  auto outcome = co_await store::pull_changes(ctx_, std::move(source), uid, options, std::move(merge));
  if (!outcome.completed || (ctx_.user_id ? ctx_.user_id() : std::string()) != uid) co_return;
  show_pulled(uid, std::move(written));
}

void TasksStore::show_pulled(const std::string&, std::vector<Json> written) {
  // A few changes go out one by one; a first pull tells the pages to ask again.
  if (written.size() > kPulledOneByOne) {
    publish_reset();
    return;
  }
  for (const auto& record : written) publish_change(record);
}

asio::awaitable<void> TasksStore::pull_all() {
  const std::string uid = require_user();
  // Soft-deleted rows come too: a task deleted on another device must end deleted here as well.
  store::SharedRun::Work work = [this, uid]() { return pull(uid); };
  co_await pulls_.run(std::move(work));
}

asio::awaitable<std::string> TasksStore::add_task(Json fields, std::optional<std::string> folder_id) {
  if (!fields.is_object()) throw Error("invalid_input", "Task fields must be an object");
  if (!fields.contains("title") || !fields["title"].is_string() || store::is_blank(fields["title"].get<std::string>()))
    throw Error("invalid_input", "Task title is required");
  try {
    const std::string uid = require_user();
    if (folder_id) store::require_uuid(*folder_id, "folderId");
    Task t = Task::from_json(without_owned_fields(fields));
    if (t.deleted_at) throw Error("invalid_input", "A new task cannot be deleted");
    const std::string id = store::new_uuid_v4();
    check_parent(uid, id, t.parent_task_id);
    const Moment now = ctx_.now();
    t.id = id;
    t.user_id = uid;
    t.created_at = now;
    t.updated_at = now;
    t.version = 1;
    t.synced = false;
    if (!t.status) t.status = "todo";
    if (t.status == "done" && !t.completed_at) t.completed_at = now;
    Json record = t.to_json();

    // The task and its "create" entry are stored before anything is sent: an attempt that never
    // ends (a stalled request, the application closed) leaves the entry for the next "Sync".
    ctx_.queue.write_and_enqueue(ctx_.db.tasks, record, "task", "create", record);
    events_.upsert(record);
    if (!ctx_.online.is_online()) {
      if (folder_id && link_folder_) co_await link_folder_(id, *folder_id);
      ctx_.audit_create("task", id, audit_values(record));
      co_return id;
    }
    bool accepted = false;
    {
      auto turn = co_await lanes_.enter(id);
      try {
        auto ins = co_await ctx_.client.from("tasks").insert(prepare_for_supabase(record)).execute();
        if (ins.ok()) {
          auto rb = co_await ctx_.client.from("tasks_decrypted").select("*").eq("id", id).single().execute();
          if (rb.ok()) {
            ctx_.db.transaction([&] {
              store_read_back(record, rb.data);
              ctx_.queue.supersede("task", id, record, "create");
            });
            accepted = true;
          }
        }
      } catch (const std::exception& e) {
        spdlog::warn("[Tasks] creation of {} did not reach the backend: {}", id, e.what());
      }
    }
    if (accepted) {
      ctx_.audit_create("task", id, audit_values(record));
      if (folder_id && link_folder_) co_await link_folder_(id, *folder_id);
      // The backend holds the task now: its embedding can be computed.
      ctx_.trigger_embedding("task", id);
      co_return id;
    }
    if (folder_id && link_folder_) co_await link_folder_(id, *folder_id);
    co_return id;
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

void TasksStore::move_task_optimistic(const std::string& id, const Json& changes) {
  if (!changes.is_object()) return;
  auto t = local(current_user(), id);
  if (!t || !store::is_live(*t)) return;
  for (auto it = changes.begin(); it != changes.end(); ++it)
    if (it.key() != "id" && it.key() != "user_id") (*t)[it.key()] = *it;
  // Only the pages see the move; the write that follows stores it.
  events_.upsert(*t);
}

// Checks one change against the stored task and stamps the new record; throws (writing nothing)
// when the change is refused.
TasksStore::PreparedUpdate TasksStore::prepare_update(const std::string& uid, const std::string& id, Json changes) {
  if (!changes.is_object()) throw Error("invalid_input", "Task changes must be an object");
  store::require_uuid(id, "id");
  auto old = local(uid, id);
  if (!old) throw Error("not_found", "Task not found");
  changes = without_owned_fields(std::move(changes));
  if (changes.contains("title") && (!changes["title"].is_string() || store::is_blank(changes["title"].get<std::string>())))
    throw Error("invalid_input", "Task title is required");
  Json merged = *old;
  for (auto it = changes.begin(); it != changes.end(); ++it) merged[it.key()] = *it;
  Task t = Task::from_json(merged);
  if (changes.contains("parent_task_id")) check_parent(uid, id, t.parent_task_id);
  PreparedUpdate u;
  u.record = t.to_json();
  store::stamp_change(*old, u.record, ctx_.now());
  if (changes.value("status", Json(nullptr)) == "done" && !t.completed_at) u.record["completed_at"] = u.record["updated_at"];
  u.old = std::move(*old);
  u.text_changed = (changes.contains("title") && !text_or_empty(changes, "title").empty()) ||
                   !text_or_empty(changes, "description").empty();
  if (t.status == "done" && t.parent_task_id) u.completed_parent = *t.parent_task_id;
  return u;
}

// Every record with its "update" entry in one local transaction, online too (a background attempt
// may never end), the list and the pages told in one event, then one backend attempt per record.
void TasksStore::commit_updates(std::vector<PreparedUpdate> updates) {
  ctx_.db.transaction([&] {
    for (const auto& u : updates) ctx_.queue.write_and_enqueue(ctx_.db.tasks, u.record, "task", "update", u.record);
  });
  std::vector<Json> changed;
  std::vector<std::string> gone;
  for (const auto& u : updates) {
    if (store::is_live(u.record)) changed.push_back(u.record);
    else gone.push_back(text_of(u.record, "id"));
  }
  events_.upsert(changed);
  events_.remove(gone);
  for (auto& u : updates) {
    const std::string id = u.record["id"];
    if (ctx_.online.is_online()) spawn(remote_update(u.record, u.old, u.text_changed));
    else ctx_.audit_update("task", id, audit_values(u.old), audit_values(u.record));
    if (u.completed_parent) spawn(check_and_complete_parent_task(*u.completed_parent));
  }
}

asio::awaitable<void> TasksStore::update_task(std::string id, Json changes) {
  if (!changes.is_object()) throw Error("invalid_input", "Task changes must be an object");
  try {
    const std::string uid = require_user();
    std::vector<PreparedUpdate> one;
    one.push_back(prepare_update(uid, id, std::move(changes)));
    commit_updates(std::move(one));
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
  // Without an await this body would be a plain function flowing off its end.
  co_return;
}

asio::awaitable<void> TasksStore::update_tasks(std::vector<std::pair<std::string, Json>> changes) {
  try {
    const std::string uid = require_user();
    std::vector<PreparedUpdate> updates;
    updates.reserve(changes.size());
    for (auto& [id, change] : changes) updates.push_back(prepare_update(uid, id, std::move(change)));
    commit_updates(std::move(updates));
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
  co_return;
}

asio::awaitable<void> TasksStore::remote_update(Json record, Json old_values, bool text_changed) {
  const std::string id = record["id"];
  auto turn = co_await lanes_.enter(id);
  try {
    auto up = co_await ctx_.client.from("tasks").upsert(prepare_for_supabase(record)).execute();
    if (up.ok()) {
      auto rb = co_await ctx_.client.from("tasks_decrypted").select("*").eq("id", id).single().execute();
      if (rb.ok()) {
        ctx_.db.transaction([&] {
          store_read_back(record, rb.data);
          ctx_.queue.supersede("task", id, record, "update");
        });
        ctx_.audit_update("task", id, audit_values(old_values), audit_values(record));
        if (text_changed) ctx_.trigger_embedding("task", id);
        co_return;
      }
    }
  } catch (const std::exception& e) {
    // The "update" entry written with the record stays for the next "Sync".
    spdlog::warn("[Tasks] update of {} did not reach the backend: {}", id, e.what());
  }
}

asio::awaitable<void> TasksStore::delete_task(std::string id) {
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Task not found");
    Json record = *old;
    const std::string now = ctx_.now_iso();
    record["deleted_at"] = now;
    record["updated_at"] = now;
    record["synced"] = false;
    // A newer version: a read-back of an earlier write still travelling cannot bring the task back.
    record["version"] = version_of(*old) + 1;
    ctx_.queue.write_and_enqueue(ctx_.db.tasks, record, "task", "delete", record);
    if (ctx_.online.is_online()) {
      // After the task's earlier writes: an edit still travelling would otherwise land after it.
      auto turn = co_await lanes_.enter(id);
      bool accepted = false;
      try {
        // The deletion carries its own edit time, as every write does.
        Json deletion = store::field("deleted_at", now);
        deletion["updated_at"] = now;
        auto r = co_await ctx_.client.from("tasks").update(deletion).eq("id", id).execute();
        if (r.ok()) {
          ctx_.db.transaction([&] {
            ctx_.db.tasks.update(id, {{"synced", true}});
            ctx_.queue.supersede("task", id, record, "delete");
          });
          accepted = true;
        }
      } catch (const std::exception& e) {
        spdlog::warn("[Tasks] deletion of {} did not reach the backend: {}", id, e.what());
      }
      events_.remove(id);
      if (accepted) ctx_.audit_delete("task", id, audit_values(*old));
      co_return;
    }
    events_.remove(id);
    ctx_.audit_delete("task", id, audit_values(*old));
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> TasksStore::check_and_complete_parent_task(std::string parent_id) {
  try {
    const std::string uid = require_user();
    std::set<std::string> seen;
    std::optional<std::string> at = parent_id;
    while (at && seen.insert(*at).second) {
      auto parent = local(uid, *at);
      if (!parent || !store::is_live(*parent) || text_of(*parent, "status") == "done") break;
      auto subs = ctx_.db.tasks.query(Query::where("parent_task_id").equals(*at));
      std::erase_if(subs, [&](const Json& s) { return !store::is_live(s) || text_of(s, "user_id") != uid; });
      if (subs.empty()) break;
      if (!std::all_of(subs.begin(), subs.end(), [](const Json& s) { return text_of(s, "status") == "done"; })) break;
      Json record = *parent;
      const std::string now = ctx_.now_iso();
      record["status"] = "done";
      if (!record.contains("completed_at") || record["completed_at"].is_null()) record["completed_at"] = now;
      record["updated_at"] = now;
      record["version"] = version_of(*parent) + 1;
      record["synced"] = false;
      ctx_.queue.write_and_enqueue(ctx_.db.tasks, record, "task", "update", record);
      publish_change(record);
      at = record.contains("parent_task_id") && record["parent_task_id"].is_string()
               ? std::optional(record["parent_task_id"].get<std::string>())
               : std::nullopt;
    }
  } catch (const std::exception& e) {
    spdlog::warn("[Tasks] parent completion stopped: {}", e.what());
  }
  co_return;
}

asio::awaitable<store::ReplayReport> TasksStore::sync_tasks() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  store::ReplayOptions options;
  options.user_id = uid;
  auto guard = co_await store::ReplayGuard::read(ctx_.client, "tasks", ctx_.queue.entries("task"));
  options.is_stale = guard.stale_rule(ctx_.db.tasks, uid);
  auto sender = [this, uid](const store::QueueEntry& e) -> asio::awaitable<bool> {
    if (e.operation == "delete") {
      Json deletion = store::field("deleted_at", ctx_.now_iso());
      deletion["updated_at"] = deletion["deleted_at"];
      auto r = co_await ctx_.client.from("tasks").update(deletion).eq("id", e.entity_id).execute();
      if (!r.ok()) co_return false;
      if (local(uid, e.entity_id)) ctx_.db.tasks.update(e.entity_id, {{"synced", true}});
      co_return true;
    }
    Json data = e.data;
    data["user_id"] = uid;
    auto up = co_await ctx_.client.from("tasks").upsert(prepare_for_supabase(data)).execute();
    co_return up.ok();
  };
  // Accepted creates and updates are read back from the view a batch at a time (one request for
  // up to 100 rows rather than one per entry), and stored with the removal of their entries in
  // one transaction.
  options.finish_batch = [this, uid](const std::vector<store::QueueEntry>& accepted)
      -> asio::awaitable<store::ReplayOptions::LocalWrites> {
    std::vector<Json> ids, sent;
    for (const auto& e : accepted) {
      if (e.operation == "delete") continue;
      // The entry's key is authoritative: a queued record from an older build may lack or disagree on `id`.
      Json data = e.data.is_object() ? e.data : Json::object();
      data["id"] = e.entity_id;
      data["user_id"] = uid;
      ids.push_back(e.entity_id);
      sent.push_back(std::move(data));
    }
    Json rows = Json::array();
    if (!ids.empty()) {
      auto rb = co_await ctx_.client.from("tasks_decrypted").select("*").in("id", ids).execute();
      if (rb.ok() && rb.data.is_array()) rows = std::move(rb.data);
    }
    store::ReplayOptions::LocalWrites writes = [this, sent = std::move(sent), rows = std::move(rows)] {
      store_read_backs(sent, rows);
    };
    co_return writes;
  };
  co_return co_await ctx_.queue.replay("task", sender, options);
}

}  // namespace brindle::planning
