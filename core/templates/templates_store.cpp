/*
 * Keeps the signed-in user's project templates, favourites and usage history in the local
 * database, mirrors them to the backend tables and publishes them to the pages through store
 * events. Every change goes through write: the row is stored unsynced together with a queue entry,
 * then sent at once if online, and mark_sent flags it synced only if no newer local edit has
 * replaced it. sync_templates replays whatever stays queued, and fetch_templates and
 * fetch_favorites merge backend rows without overwriting unsynced local ones. apply_template
 * builds folders, tasks and notes through the other stores and deletes them in reverse order if
 * any step fails. The in-memory lists templates_, favorites_ and usage_ are emptied when the
 * session ends.
 */
#include "templates/templates_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/replay_guard.h"
#include "store/uuid.h"
#include "templates/template_record.h"

namespace brindle::templates {

namespace asio = boost::asio;
using store::field;
using store::is_live;
using store::text_of;
using store::prepare_for_supabase;
using store::Query;

namespace {

// Entity names used for the queue and for choosing a backend table in backend_table.
constexpr const char* kTemplate = "project_template";
constexpr const char* kFavorite = "template_favorite";
constexpr const char* kUsage = "template_usage";

// A missing or non-integer version counts as 0 in the comparison in mark_sent.
std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
}

// Only a JSON boolean true counts; a string "true" or the number 1 gives false.
bool flag(const Json& r, const char* f) { return r.contains(f) && r[f].is_boolean() && r[f].get<bool>(); }

// A template is visible to its author and to anyone when public, predefined or community; deleted
// ones pass here too, so callers check is_live themselves.
bool may_see(const Json& t, const std::string& user_id) {
  return text_of(t, "user_id") == user_id || flag(t, "is_public") || flag(t, "is_predefined") || flag(t, "is_community");
}

// Any entity other than the two named ones maps to the usage table.
const char* backend_table(const std::string& entity) {
  if (entity == kTemplate) return "project_templates";
  if (entity == kFavorite) return "template_favorites";
  return "template_usage";
}

// A backend row in its local form: empty columns left out, moments normalised, synced.
// Runs one deletion of an undo; its failure is logged and the undo goes on.
template <class Delete>
asio::awaitable<void> undo(Delete del) {
  // Only std::exception is caught, so the remaining deletions of the undo still run after one
  // fails.
  try {
    co_await del();
  } catch (const std::exception& e) {
    spdlog::warn("[Templates] undo: {}", e.what());
  }
}

// Null columns are dropped, so a later check with contains() treats them as absent.
Json local_form(const Json& row) {
  Json out = Json::object();
  for (auto it = row.begin(); it != row.end(); ++it)
    if (!it->is_null()) out[it.key()] = *it;
  out = store::serialize_dates(out);
  // Marked synced so that a later fetch may overwrite it and, for another author's template, the
  // sweep in fetch_templates may remove it.
  out["synced"] = true;
  return out;
}

}  // namespace

// ai may be null; generate_template then fails with "ai_failed".
TemplatesStore::TemplatesStore(store::StoreContext& ctx, notes::FoldersStore& folders, planning::TasksStore& tasks,
                               notes::NotesStore& notes, store::AiClient* ai, TemplatesOptions options)
    : ctx_(ctx), folders_(folders), tasks_(tasks), notes_(notes), ai_(ai), options_(std::move(options)),
      events_(ctx.events("templates")) {
  // Emptying the lists on session end keeps one user's templates from being shown after another
  // signs in.
  ctx_.on_session_end([this] { clear(); });
  // "Sync": the queued template, favourite and usage writes.
  ctx_.on_sync("templates", [this]() -> boost::asio::awaitable<void> { co_await sync_templates(); });
}

// The status fields and the template list, extended by favourites and usage history under the
// names the pages read.
Json TemplatesStore::state() const {
  Json s = status_.with(templates_);
  s["favorites"] = favorites_;
  s["usageHistory"] = usage_;
  return s;
}
void TemplatesStore::publish_reset() { events_.reset(state()); }
// What the pages get beside loading and error.
Json TemplatesStore::status_extras() const { return {{"favorites", favorites_}, {"usageHistory", usage_}}; }
// Publishes status with favourites and usage but without the template list, for changes that leave
// templates alone.
void TemplatesStore::publish_lists() { events_.status(status_.loading, status_.error, status_extras()); }
void TemplatesStore::clear() {
  templates_.clear();
  favorites_.clear();
  usage_.clear();
  status_.loading = false;
  status_.error.clear();
  publish_reset();
}
void TemplatesStore::fail(const std::exception& e) { status_.fail(e, events_, status_extras()); }

// Newest first by created_at; ISO text sorts like time, and the stable sort keeps scan order for
// equal moments.
std::vector<Json> TemplatesStore::local_templates(const std::string& user_id) {
  if (user_id.empty()) return {};
  auto list = ctx_.db.project_templates.scan([&](const Json& t) { return may_see(t, user_id); });
  std::stable_sort(list.begin(), list.end(),
                   [](const Json& a, const Json& b) { return text_of(a, "created_at") > text_of(b, "created_at"); });
  return list;
}

// An id that is not a UUID throws before the lookup; another user's private template comes back as
// nullopt, the same as a missing one.
std::optional<Json> TemplatesStore::visible(const std::string& user_id, const std::string& id) {
  store::require_uuid(id, "id");
  auto t = ctx_.db.project_templates.get(id);
  if (!t || !may_see(*t, user_id)) return std::nullopt;
  return t;
}

// Editing is allowed only on the caller's own live template that is neither predefined nor
// community; a missing or deleted one gives not_found, anyone else's gives forbidden.
Json TemplatesStore::owned(const std::string& user_id, const std::string& id) {
  auto t = visible(user_id, id);
  if (!t || !is_live(*t)) throw Error("not_found", "Template not found");
  if (text_of(*t, "user_id") != user_id || flag(*t, "is_predefined") || flag(*t, "is_community"))
    throw Error("forbidden", "Only the author can change this template");
  return *t;
}

// The local list is published first with loading set, so pages show something while the backend is
// asked.
asio::awaitable<void> TemplatesStore::fetch_templates() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  status_.loading = true;
  status_.error.clear();
  templates_ = local_templates(uid);
  publish_reset();
  // Signed out or offline, the local list is the final result.
  if (!uid.empty() && ctx_.online.is_online()) {
    try {
      // The backend filter asks for the same four cases as may_see.
      auto r = co_await ctx_.client.from("project_templates")
                   .select("*")
                   .or_("user_id.eq." + uid + ",is_public.eq.true,is_predefined.eq.true,is_community.eq.true")
                   .order("created_at", false)
                   .execute();
      // If the signed-in user changed during the await, the answer is dropped so one user's rows
      // are never stored under another session.
      if (r.ok() && r.data.is_array() && (ctx_.user_id ? ctx_.user_id() : std::string()) == uid) {
        ctx_.db.transaction([&] {
          std::set<std::string> offered;
          for (const auto& row : r.data) {
            if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
            offered.insert(row["id"].get<std::string>());
            auto current = ctx_.db.project_templates.get(row["id"]);
            // Local edits not yet accepted win over the backend's older copy.
            if (current && !current->value("synced", false)) continue;
            ctx_.db.project_templates.put(local_form(row));
          }
          // Another author's template the backend no longer offers was unpublished or deleted
          // (a deleted one stops being public at once): its local copy goes.
          for (const auto& t : ctx_.db.project_templates.scan([&](const Json& t) {
                 // Only other authors' synced copies are swept; the user's own templates and any
                 // unsynced row stay.
                 return text_of(t, "user_id") != uid && t.value("synced", false) && !offered.count(text_of(t, "id"));
               }))
            ctx_.db.project_templates.remove(text_of(t, "id"));
        });
        templates_ = local_templates(uid);
      }
    } catch (const std::exception& e) {
      spdlog::warn("[Templates] the backend's templates could not be read: {}", e.what());
    }
  }
  status_.loading = false;
  publish_reset();
}

// Favourites and usage are read locally and published first; only favourites are then refreshed
// from the backend, and usage history stays local.
asio::awaitable<void> TemplatesStore::fetch_favorites() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  try {
    favorites_ = uid.empty() ? std::vector<Json>{} : ctx_.db.template_favorites.query(Query::where("user_id").equals(uid));
    usage_ = uid.empty() ? std::vector<Json>{} : ctx_.db.template_usage.query(Query::where("user_id").equals(uid));
    // Newest use first, compared as ISO text.
    std::stable_sort(usage_.begin(), usage_.end(),
                     [](const Json& a, const Json& b) { return text_of(a, "used_at") > text_of(b, "used_at"); });
    publish_lists();
    if (uid.empty() || !ctx_.online.is_online()) co_return;
    auto r = co_await ctx_.client.from("template_favorites").select("*").eq("user_id", uid).execute();
    // A failed answer, or a user change during the await, leaves the local favourites as they are.
    if (!r.ok() || !r.data.is_array() || (ctx_.user_id ? ctx_.user_id() : std::string()) != uid) co_return;
    ctx_.db.transaction([&] {
      for (const auto& row : r.data) {
        if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
        auto current = ctx_.db.template_favorites.get(row["id"]);
        // A favourite not yet accepted by the backend keeps its local copy.
        if (current && !current->value("synced", false)) continue;
        // A favourite removed here whose delete is still queued stays removed.
        bool removing = false;
        // The queue is scanned once for each backend row.
        for (const auto& e : ctx_.queue.entries(kFavorite))
          if (e.entity_id == row["id"].get<std::string>() && e.operation == "delete") removing = true;
        if (!removing) ctx_.db.template_favorites.put(local_form(row));
      }
    });
    favorites_ = ctx_.db.template_favorites.query(Query::where("user_id").equals(uid));
    publish_lists();
  } catch (const std::exception& e) {
    // Errors are logged only; the status and the lists already published stay.
    spdlog::warn("[Templates] favourites could not be read: {}", e.what());
  }
}

// Returns whether the backend accepted the write; a false answer leaves the queue entry for the
// next replay. Favourite deletes, usage inserts and template writes each take their own path.
asio::awaitable<bool> TemplatesStore::send(const char* entity, const Json& record, const std::string& operation,
                                          bool replay) {
  const std::string e = entity;
  const std::string id = record["id"];
  const std::string uid = text_of(record, "user_id");
  auto q = ctx_.client.from(backend_table(e));
  store::BackendResult r;
  if (e == kFavorite && operation == "delete") {
    r = co_await q.remove().eq("id", id).eq("user_id", uid).execute();
    // Gone is what was asked, whether or not the row had reached the backend.
    co_return r.ok();
  }
  if (e == kUsage) {
    r = co_await q.insert(prepare_for_supabase(record)).execute();
    // 23505 is PostgreSQL's unique-violation code: the row already exists from an earlier attempt,
    // so it counts as sent.
    if (!r.ok()) co_return r.error->code == "23505";  // taken by an earlier attempt
    // The count is raised on a best-effort basis: a failed call is only logged and the insert
    // still counts as sent, so a replay never raises it twice.
    auto counted = co_await ctx_.client.rpc("increment_template_usage", field("template_uuid", record["template_id"]));
    if (!counted.ok()) spdlog::warn("[Templates] the usage count of {} was not raised", text_of(record, "template_id"));
    co_return true;
  }
  // A first attempt inserts, while a replay upserts on id, so an insert that already reached the
  // backend before the answer was lost does not fail the replay.
  if (operation == "create" && !replay) r = co_await q.insert(prepare_for_supabase(record), true).execute();
  else if (operation == "create") r = co_await q.upsert(prepare_for_supabase(record), "id", true).execute();
  else if (operation == "update") {
    // An update sends the whole record except its id, limited to rows owned by the record's user.
    Json changes = prepare_for_supabase(record);
    changes.erase("id");
    r = co_await q.update(changes, true).eq("id", id).eq("user_id", uid).execute();
  } else
    r = co_await q.update(field("deleted_at", record["deleted_at"]), true).eq("id", id).eq("user_id", uid).execute();
  // An answer that wrote no row (not the caller's, or no such row) is a failure, not a success.
  co_return r.ok() && r.data.is_array() && !r.data.empty();
}

// The row is flagged synced only if neither its version nor its updated_at has moved past the copy
// that was sent. Example: version 2 is sent, the user saves version 3 meanwhile, 3 <= 2 fails, so
// the row stays unsynced and queued. The stored row, or the sent copy if the row is gone, is
// returned.
Json TemplatesStore::mark_sent(store::Table& table, const char* entity, const Json& sent, const std::string& operation) {
  const std::string id = sent["id"];
  Json stored = sent;
  ctx_.db.transaction([&] {
    auto current = table.get(id);
    if (current) stored = *current;
    if (current && version_of(*current) <= version_of(sent) && text_of(*current, "updated_at") <= text_of(sent, "updated_at")) {
      stored["synced"] = true;
      table.put(stored);
    }
    ctx_.queue.supersede(entity, id, sent, operation);
  });
  return stored;
}

asio::awaitable<Json> TemplatesStore::write(store::Table& table, const char* entity, Json record,
                                            const std::string& operation) {
  const std::string id = record["id"];
  // Every local write starts unsynced; only mark_sent sets the flag.
  record["synced"] = false;
  // Stored with its entry before anything is sent: an attempt that never ends leaves the entry
  // for the next "Sync".
  if (std::string(entity) == kFavorite && operation == "delete") {
    // A removed favourite has no row left to carry its data, so the queue entry holds the record
    // for replay.
    ctx_.db.transaction([&] {
      table.remove(id);
      ctx_.queue.enqueue(entity, id, operation, record);
    });
  } else {
    ctx_.queue.write_and_enqueue(table, record, entity, operation, record);
  }
  if (ctx_.online.is_online()) {
    try {
      // A false answer leaves the row unsynced and the entry queued for sync_templates.
      if (co_await send(entity, record, operation, /*replay=*/false)) {
        // A deleted favourite has no row to mark, so only its queue entry is settled.
        if (std::string(entity) == kFavorite && operation == "delete")
          ctx_.db.transaction([&] { ctx_.queue.supersede(entity, id, record, operation); });
        else
          record = mark_sent(table, entity, record, operation);
      }
    } catch (const std::exception& e) {
      // The exception is not rethrown: the local write stands and the call succeeds offline-style.
      spdlog::warn("[Templates] {} of {} {} did not reach the backend: {}", operation, entity, id, e.what());
    }
  }
  // The stored form comes back, with synced true only when the backend took it.
  co_return record;
}

// New templates start with version 1, zero counters and the signed-in user as author;
// checked_fields with whole fills the remaining defaults.
asio::awaitable<std::string> TemplatesStore::add_template(Json fields) {
  try {
    const std::string uid = ctx_.signed_in_user();
    Json record = checked_fields(fields, /*whole=*/true);
    const std::string now = ctx_.now_iso();
    record["id"] = store::new_uuid_v4();
    record["user_id"] = uid;
    record["usage_count"] = 0;
    record["favorite_count"] = 0;
    record["is_predefined"] = false;
    record["is_community"] = false;
    record["created_at"] = now;
    record["updated_at"] = now;
    record["version"] = 1;
    record = co_await write(ctx_.db.project_templates, kTemplate, std::move(record), "create");
    events_.put_in(templates_, record);
    co_return record["id"].get<std::string>();
  } catch (const std::exception& e) {
    // The error is put into status and published, then rethrown to the caller.
    fail(e);
    throw;
  }
}

asio::awaitable<void> TemplatesStore::update_template(std::string id, Json changes) {
  try {
    const std::string uid = ctx_.signed_in_user();
    const Json old = owned(uid, id);
    Json record = old;
    // Only the fields given are checked and laid over the stored record; fields not given keep
    // their stored values.
    const Json checked = checked_fields(changes, /*whole=*/false);
    for (auto it = checked.begin(); it != checked.end(); ++it) record[it.key()] = *it;
    store::stamp_change(old, record, ctx_.now());
    record = co_await write(ctx_.db.project_templates, kTemplate, std::move(record), "update");
    events_.put_in(templates_, record);
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// A soft delete: the record is kept with deleted_at set and stays in templates_; send turns the
// "delete" into an update of deleted_at.
asio::awaitable<void> TemplatesStore::delete_template(std::string id) {
  try {
    const std::string uid = ctx_.signed_in_user();
    const Json old = owned(uid, id);
    Json record = old;
    store::stamp_change(old, record, ctx_.now());
    // deleted_at takes the updated_at just stamped, so both moments match.
    record["deleted_at"] = record["updated_at"];
    record = co_await write(ctx_.db.project_templates, kTemplate, std::move(record), "delete");
    events_.put_in(templates_, record);
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

// Any visible template can be favourited, not only one's own; errors here are not written into
// status.
asio::awaitable<void> TemplatesStore::toggle_favorite(std::string template_id) {
  const std::string uid = ctx_.signed_in_user();
  if (!visible(uid, template_id)) throw Error("not_found", "Template not found");
  // Looks up the caller's favourite of this template through the compound user and template key.
  auto mine = ctx_.db.template_favorites.first(Query::where("[user_id+template_id]").equals(Json::array({uid, template_id})));
  if (mine) {
    // The existing favourite is removed locally and its delete queued; it is not reread
    // afterwards.
    co_await write(ctx_.db.template_favorites, kFavorite, *mine, "delete");
  } else {
    Json favorite = {{"id", store::new_uuid_v4()},
                     {"user_id", uid},
                     {"template_id", template_id},
                     {"created_at", ctx_.now_iso()}};
    co_await write(ctx_.db.template_favorites, kFavorite, std::move(favorite), "create");
  }
  favorites_ = ctx_.db.template_favorites.query(Query::where("user_id").equals(uid));
  publish_lists();
}

// Bumps the local usage_count at once and queues the usage row; the backend count is raised when
// send delivers the row. Failures are only logged, so a completed apply is never reported as
// failed.
asio::awaitable<void> TemplatesStore::record_usage(std::string template_id, std::optional<std::string> folder_id,
                                                   bool ai_generated, std::optional<std::string> prompt, Json metadata) {
  try {
    const std::string uid = ctx_.signed_in_user();
    Json usage = {{"id", store::new_uuid_v4()},
                  {"user_id", uid},
                  {"template_id", template_id},
                  {"used_at", ctx_.now_iso()},
                  {"ai_generated", ai_generated},
                  {"generation_metadata", metadata.is_object() ? metadata : Json::object()}};
    if (folder_id) usage["folder_id"] = *folder_id;
    if (prompt) usage["generation_prompt"] = *prompt;
    // A template missing locally still gets its usage row, only without a local count.
    if (auto t = ctx_.db.project_templates.get(template_id)) {
      (*t)["usage_count"] = (t->contains("usage_count") && (*t)["usage_count"].is_number_integer()
                                 ? (*t)["usage_count"].get<std::int64_t>()
                                 : 0) + 1;
      ctx_.db.project_templates.update(template_id, field("usage_count", (*t)["usage_count"]));
      events_.replace_in(templates_, *t);
    }
    usage = co_await write(ctx_.db.template_usage, kUsage, std::move(usage), "create");
    // Added at the front to keep newest use first.
    usage_.insert(usage_.begin(), usage);
    publish_lists();
  } catch (const std::exception& e) {
    spdlog::warn("[Templates] the use of {} could not be recorded: {}", template_id, e.what());
  }
}

// Creates folders, then tasks, then notes from the checked structure, all with the signed-in
// user's stores; ids are collected so a failure can undo them.
asio::awaitable<std::vector<std::string>> TemplatesStore::apply_template(std::string template_id,
                                                                        std::optional<std::string> folder_id) {
  const std::string uid = ctx_.signed_in_user();
  auto t = visible(uid, template_id);
  if (!t || !is_live(*t)) throw Error("not_found", "Template not found");
  // An empty folderId means no target folder.
  if (folder_id && folder_id->empty()) folder_id.reset();
  if (folder_id) {
    store::require_uuid(*folder_id, "folderId");
    // The target folder must be the caller's own and not deleted.
    auto f = store::owned_record(ctx_.db.folders, uid, *folder_id);
    if (!f || !is_live(*f)) throw Error("not_found", "Folder not found");
  }
  // Checked before anything is created: a template read from the backend may be malformed.
  const Json structure = checked_structure(t->contains("structure") ? (*t)["structure"] : Json::object());
  const Json template_tags = t->contains("tags") && (*t)["tags"].is_array() ? (*t)["tags"] : Json::array();
  // An item with non-empty tags keeps them; otherwise it takes the template's. Example: item tags
  // [] with template tags ["web"] gives ["web"].
  auto tags_of = [&](const Json& item) { return item.contains("tags") && !item["tags"].empty() ? item["tags"] : template_tags; };
  // The optional before_create hook runs before each creation with its kind and index; a throw
  // from it takes the same undo path as a failed creation.
  auto before = [&](const char* kind, std::size_t i) {
    if (options_.before_create) options_.before_create(kind, i);
  };

  std::vector<std::string> folders, tasks, notes;
  std::exception_ptr failure;
  try {
    for (std::size_t i = 0; i < structure["folders"].size(); ++i) {
      const Json& f = structure["folders"][i];
      before("folder", i);
      // Every folder takes the template's colour and icon, falling back to "#6366f1" and
      // "FileText".
      Json fields = {{"name", f["name"]}, {"description", f.value("description", "")},
                     {"color", t->value("color", "#6366f1")}, {"icon", t->value("icon", "FileText")}};
      if (folder_id) fields["parent_folder_id"] = *folder_id;
      folders.push_back(co_await folders_.add_folder(std::move(fields)));
    }
    for (std::size_t i = 0; i < structure["tasks"].size(); ++i) {
      const Json& k = structure["tasks"][i];
      before("task", i);
      Json fields = {{"title", k["title"]},
                     {"description", k.value("description", "")},
                     {"priority", k.value("priority", "medium")},
                     {"status", k.value("status", "todo")},
                     {"tags", tags_of(k)},
                     {"ai_generated", false},
                     {"ai_prompts", Json::array()}};
      // Tasks, like notes, go into the target folder (or none), not into the folders just created.
      tasks.push_back(co_await tasks_.add_task(std::move(fields), folder_id));
    }
    for (std::size_t i = 0; i < structure["notes"].size(); ++i) {
      const Json& n = structure["notes"][i];
      before("note", i);
      Json fields = {{"title", n["title"]}, {"content", n.value("content", "")}, {"tags", tags_of(n)}};
      notes.push_back(co_await notes_.add_note(std::move(fields), folder_id));
    }
  } catch (const std::exception& e) {
    spdlog::warn("[Templates] applying {} failed part-way, undoing it: {}", template_id, e.what());
    failure = std::current_exception();
  }
  if (failure) {
    // Through the stores' own deletions, so what already reached the backend goes there too.
    // (A coroutine cannot wait inside a catch block, hence the saved exception.)
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) co_await undo([&] { return notes_.delete_note(*it); });
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) co_await undo([&] { return tasks_.delete_task(*it); });
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) co_await undo([&] { return folders_.delete_folder(*it); });
    // The original failure is rethrown after the undo, whatever the undo's own failures were.
    std::rethrow_exception(failure);
  }
  // Usage is recorded only after every item was created.
  co_await record_usage(template_id, folder_id, false);
  co_return folders;
}

// Any visible live template can be copied, including another author's public one; add_template
// gives the copy a new id, the caller as author and zeroed counters.
asio::awaitable<std::string> TemplatesStore::duplicate_template(std::string id) {
  const std::string uid = ctx_.signed_in_user();
  auto t = visible(uid, id);
  if (!t || !is_live(*t)) throw Error("not_found", "Template not found");
  // Fields outside the user list, such as id or counts, are ignored by checked_fields in
  // add_template.
  Json copy = *t;
  copy["name"] = text_of(*t, "name") + " (Copy)";
  copy["is_public"] = false;
  co_return co_await add_template(std::move(copy));
}

// Runs without any backend call; deleted or invisible templates give not_found.
std::string TemplatesStore::export_template(const std::string& id) {
  const std::string uid = ctx_.signed_in_user();
  auto t = visible(uid, id);
  if (!t || !is_live(*t)) throw Error("not_found", "Template not found");
  return template_file(*t);
}

asio::awaitable<std::string> TemplatesStore::import_template(std::string text) {
  ctx_.signed_in_user();
  Json fields = parse_template_file(text);
  // An imported template always starts private, whatever the file says.
  fields["is_public"] = false;
  co_return co_await add_template(std::move(fields));
}

// Nothing is stored: the AI answer is reduced to six fields and checked, then returned for the
// form to fill.
asio::awaitable<Json> TemplatesStore::generate_template(std::string description, std::string category,
                                                       std::string complexity, int duration) {
  if (!ai_) throw Error("ai_failed", "AI generation failed");
  if (store::is_blank(description)) throw Error("invalid_input", "Project description is required");
  Json body = {{"projectDescription", description}, {"category", category}, {"complexity", complexity}, {"duration", duration}};
  auto r = co_await ai_->post("/api/ai/generate-template", body);
  // A failed call or a non-object answer becomes "ai_failed" with the answer's message if it has
  // one.
  if (!r.ok() || !r.data.is_object()) throw Error("ai_failed", r.message_or("AI generation failed"));
  Json answer = Json::object();
  for (const char* f : {"name", "description", "structure", "tags", "complexity_estimate", "duration_estimate"})
    if (r.data.contains(f) && !r.data[f].is_null()) answer[f] = r.data[f];
  // Checked without whole, so no name is required and no defaults are filled.
  co_return checked_fields(answer, /*whole=*/false);
}

// Replays the queue for templates, then favourites, then usage, each one in turn, then reloads the
// lists.
asio::awaitable<void> TemplatesStore::sync_templates() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  struct Kind {
    const char* entity;
    store::Table& table;
  };
  for (const Kind k : {Kind{kTemplate, ctx_.db.project_templates}, Kind{kFavorite, ctx_.db.template_favorites},
                       Kind{kUsage, ctx_.db.template_usage}}) {
    store::ReplayOptions options;
    options.user_id = uid;
    // Templates carry their edit time; favourites and usage rows are only added and removed.
    store::ReplayGuard guard;
    if (std::string(k.entity) == kTemplate)
      guard = co_await store::ReplayGuard::read(ctx_.client, "project_templates", ctx_.queue.entries(k.entity));
    options.is_stale = guard.stale_rule(k.table, uid);
    auto sender = [this, k](const store::QueueEntry& e) -> asio::awaitable<bool> {
      // An entry without object data counts as not sent; the id always comes from the entry.
      if (!e.data.is_object()) co_return false;
      Json data = e.data;
      data["id"] = e.entity_id;
      if (!co_await send(k.entity, data, e.operation, /*replay=*/true)) co_return false;
      // Favourite deletes have no row to mark; every other accepted entry goes through mark_sent.
      if (!(std::string(k.entity) == kFavorite && e.operation == "delete")) mark_sent(k.table, k.entity, data, e.operation);
      co_return true;
    };
    auto report = co_await ctx_.queue.replay(k.entity, sender, options);
    spdlog::info("[Sync] replayed: {} {} entries sent", report.sent, k.entity);
  }
  // Signed out, the queue is still replayed but the lists are not reloaded.
  if (uid.empty()) co_return;
  templates_ = local_templates(uid);
  favorites_ = ctx_.db.template_favorites.query(Query::where("user_id").equals(uid));
  publish_reset();
}

}  // namespace brindle::templates
