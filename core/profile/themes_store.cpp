/*
 * Keeps the signed-in user's themes in the device database, mirrors them in an in-memory list
 * sorted newest first, and pushes changes to the backend's user_themes table. Every create,
 * update, activation and delete goes through write: it stores the record with a queue entry,
 * updates the list and its events, and, when online, sends the record at once and marks it synced.
 * fetch_themes merges the backend's rows over the local ones but skips themes with queued writes.
 * sync_themes replays the queue through the same send and mark_sent pair. The list is loaded
 * lazily for each user and cleared when the session ends.
 */
#include "profile/themes_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "bridge/error.h"
#include "store/uuid.h"
#include "store/write_path.h"

namespace brindle::profile {

namespace asio = boost::asio;
using store::text_of;

namespace {

// Entity name under which theme writes are queued and superseded.
constexpr const char* kEntity = "user_theme";

// Accepts exactly # followed by six hex digits in either case. Three-digit and eight-digit forms
// are rejected.
bool is_colour(const Json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return s.size() == 7 && s[0] == '#' &&
         std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Newest first, as the card lists them.
void sort_newest_first(std::vector<Json>& list) {
  // The created_at strings are compared as text. stable_sort keeps themes with equal stamps in
  // query order.
  std::stable_sort(list.begin(), list.end(),
                   [](const Json& a, const Json& b) { return text_of(a, "created_at") > text_of(b, "created_at"); });
}

// A record with no integer version counts as 0, so its first local write gives it 1.
std::int64_t version_of(const Json& r) {
  auto it = r.find("version");
  return it != r.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// What the backend's table holds: the local-only `synced` and `version` go. The version orders
// this device's writes of one theme (two may share a millisecond), so an accepted write never
// makes a later one look stale.
Json backend_row(const Json& record) {
  // Fields the record lacks are left out instead of being sent as null.
  Json row = Json::object();
  for (const char* f : {"id", "user_id", "name", "theme_config", "is_active", "created_at", "updated_at"})
    if (record.contains(f)) row[f] = record[f];
  return row;
}

}  // namespace

// The nine colour keys that every theme_config must carry; checked_theme_config reads only the
// keys.
const std::vector<std::pair<std::string, std::string>>& theme_defaults() {
  static const std::vector<std::pair<std::string, std::string>> d = {
      {"primary", "#000000"}, {"secondary", "#71717a"}, {"accent", "#18181b"},
      {"background", "#ffffff"}, {"foreground", "#000000"}, {"muted", "#f4f4f5"},
      {"mutedForeground", "#71717a"}, {"border", "#e4e4e7"}, {"ring", "#18181b"}};
  return d;
}

// Keeps only the nine known keys and drops any extra ones; the first missing or malformed key
// throws with its name. Example: a primary of "#fff" fails because it has four characters.
Json checked_theme_config(const Json& config) {
  if (!config.is_object()) throw Error("invalid_input", "theme_config must be an object");
  Json out = Json::object();
  for (const auto& [key, _] : theme_defaults()) {
    auto it = config.find(key);
    if (it == config.end() || !is_colour(*it))
      throw Error("invalid_input", "theme_config." + key + " must be a colour such as #1a2b3c");
    out[key] = *it;
  }
  return out;
}

ThemesStore::ThemesStore(store::StoreContext& ctx) : ctx_(ctx), events_(ctx.events("themes")) {
  // The context may outlive this store (shutdown order): a session end after it is gone does nothing.
  ctx_.on_session_end([this, alive = std::weak_ptr<bool>(alive_)] {
    // lock() gives null once the store, and with it alive_, has been destroyed.
    if (alive.lock()) clear();
  });
  // "Sync": the queued theme writes.
  ctx_.on_sync("themes", [this, alive = std::weak_ptr<bool>(alive_)]() -> boost::asio::awaitable<void> {
    if (alive.lock()) co_await sync_themes();
  });
}

std::string ThemesStore::require_user() const { return ctx_.signed_in_user(); }

// Reloads from the database only when the current user differs from loaded_for_, so clearing
// loaded_for_ forces the next call to reload. When signed out, the list is empty and loaded_for_
// stays empty.
void ThemesStore::ensure_loaded() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  if (uid == loaded_for_) return;
  themes_ = uid.empty() ? std::vector<Json>{} : ctx_.db.user_themes.query(store::Query::where("user_id").equals(uid));
  sort_newest_first(themes_);
  loaded_for_ = uid;
}

// A database failure is recorded as the status error instead of being thrown, and the last list is
// still answered.
Json ThemesStore::state() {
  try {
    ensure_loaded();
  } catch (const std::exception& e) {
    status_.error = e.what();
  }
  return status_.with(themes_);
}

// Publishes the whole list with the status, as after a load, a fetch or a sync.
void ThemesStore::publish_reset() { events_.reset(status_.with(themes_)); }

// Forgets the list and the loaded user, so that the next user's first call reloads, then publishes
// the empty state.
void ThemesStore::clear() {
  themes_.clear();
  loaded_for_.clear();
  status_ = {};
  publish_reset();
}

std::optional<Json> ThemesStore::local(const std::string& user_id, const std::string& id) {
  return store::owned_record(ctx_.db.user_themes, user_id, id);
}

// Scans the user's themes in the database, not the in-memory list. Names compare exactly, and
// except_id lets an update keep its own name.
void ThemesStore::check_unique_name(const std::string& user_id, const std::string& name, const std::string& except_id) {
  for (const auto& t : ctx_.db.user_themes.query(store::Query::where("user_id").equals(user_id)))
    if (text_of(t, "name") == name && text_of(t, "id") != except_id)
      throw Error("23505", "A theme with this name already exists");
}

// Deletes by id, or upserts the backend row on id, with select("id") returning the affected ids. A
// refusal is logged and gives false, and so does an upsert that returns no row. Exceptions from
// the request reach the caller.
asio::awaitable<bool> ThemesStore::send(const Json& record, const std::string& operation) {
  store::BackendResult r;
  if (operation == "delete")
    r = co_await ctx_.client.from("user_themes").remove(true).select("id").eq("id", text_of(record, "id")).execute();
  else
    r = co_await ctx_.client.from("user_themes").upsert(backend_row(record), "id", true).select("id").execute();
  if (!r.ok()) {
    spdlog::warn("[Themes] {} of {} refused: {}", operation, text_of(record, "id"), r.error->message);
    co_return false;
  }
  // A delete of a row the backend never had is done all the same.
  co_return operation == "delete" || (r.data.is_array() && !r.data.empty());
}

// Works in one transaction, so the synced flag and the queue change are stored together. Returns
// the stored row when it was marked, and otherwise the copy that was sent.
Json ThemesStore::mark_sent(const Json& sent, const std::string& operation) {
  const std::string id = sent["id"];
  Json stored = sent;
  ctx_.db.transaction([&] {
    if (operation != "delete") {
      auto current = ctx_.db.user_themes.get(id);
      // A later local change keeps the theme unsynced: its own entry still has to go.
      if (current && version_of(*current) == version_of(sent)) {
        (*current)["synced"] = true;
        ctx_.db.user_themes.put(*current);
        stored = *current;
      }
    }
    // Also runs for deletes, where there is no row left to mark.
    ctx_.queue.supersede(kEntity, id, sent, operation);
  });
  return stored;
}

// Each write raises the version and clears synced before storing, so mark_sent can tell whether
// the stored row is still the one that was sent. A delete removes the row and enqueues it in one
// transaction.
asio::awaitable<Json> ThemesStore::write(Json record, const std::string& operation) {
  const std::string id = record["id"];
  record["synced"] = false;
  record["version"] = version_of(record) + 1;
  if (operation == "delete") {
    ctx_.db.transaction([&] {
      ctx_.db.user_themes.remove(id);
      ctx_.queue.enqueue(kEntity, id, "delete", record);
    });
    events_.remove_from(themes_, id);
  } else {
    ctx_.queue.write_and_enqueue(ctx_.db.user_themes, record, kEntity, operation, record);
    events_.put_in(themes_, record);
  }
  // Offline, the record just stays queued for sync_themes. A refused or failed send is logged and
  // swallowed: the local write and its queue entry remain, and the caller still gets the record.
  if (ctx_.online.is_online()) {
    try {
      if (co_await send(record, operation)) {
        record = mark_sent(record, operation);
        // The list gets the synced copy; a delete has nothing to replace.
        if (operation != "delete") events_.replace_in(themes_, record);
      }
    } catch (const std::exception& e) {
      spdlog::warn("[Themes] {} of {} did not reach the backend: {}", operation, id, e.what());
    }
  }
  co_return record;
}

asio::awaitable<void> ThemesStore::fetch_themes() {
  std::string uid;
  try {
    uid = require_user();
    ensure_loaded();
  } catch (const std::exception& e) {
    // A missing user or a database failure before the request is published through status_.fail
    // and ends the fetch.
    status_.fail(e, events_);
    co_return;
  }
  status_.loading = true;
  events_.status(status_.loading, status_.error);
  try {
    auto r = co_await ctx_.client.from("user_themes").select("*").eq("user_id", uid).order("created_at", false).execute();
    // The answer is applied only if the same user is still signed in after the await, so a
    // sign-out or a user switch during the request leaves the database untouched. A failed or
    // malformed answer changes nothing but the loading state.
    if ((ctx_.user_id ? ctx_.user_id() : std::string()) == uid && r.ok() && r.data.is_array()) {
      std::set<std::string> pending;
      for (const auto& e : ctx_.queue.entries(kEntity)) pending.insert(e.entity_id);
      std::set<std::string> remote;
      ctx_.db.transaction([&] {
        for (const auto& row : r.data) {
          if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
          const std::string id = row["id"];
          remote.insert(id);
          // Themes with queued local writes keep their local content over the backend's.
          if (pending.count(id)) continue;
          // The backend's moments in the device's form, so the list sorts as one.
          Json record = store::serialize_dates(backend_row(row));
          record["synced"] = true;
          // Keeping the local version means the next local write still numbers above any earlier
          // one.
          if (auto local = ctx_.db.user_themes.get(id)) record["version"] = version_of(*local);
          ctx_.db.user_themes.put(record);
        }
        // Synced here but gone there: deleted from another device.
        for (const auto& t : ctx_.db.user_themes.query(store::Query::where("user_id").equals(uid))) {
          const std::string id = text_of(t, "id");
          // Unsynced local themes are kept, since they may not have reached the backend yet.
          if (!remote.count(id) && !pending.count(id) && t.value("synced", false)) ctx_.db.user_themes.remove(id);
        }
      });
      // Forces the list to be reread from the database that was just written.
      loaded_for_.clear();
      ensure_loaded();
    }
  } catch (const std::exception& e) {
    spdlog::warn("[Themes] the backend's themes could not be read: {}", e.what());
  }
  // On every path past the request, successful or not, loading is cleared and the full list is
  // republished.
  status_.loading = false;
  publish_reset();
}

asio::awaitable<Json> ThemesStore::create_theme(std::string name, Json config) {
  const std::string uid = require_user();
  if (store::is_blank(name)) throw Error("invalid_input", "Theme name is required");
  // Validation runs before ensure_loaded and before any write, so a bad name or colour leaves
  // nothing behind.
  Json checked = checked_theme_config(config);
  ensure_loaded();
  check_unique_name(uid, name, "");
  const std::string now = ctx_.now_iso();
  // A new theme starts inactive, with equal created_at and updated_at and an id generated on the
  // device.
  Json record = {{"id", store::new_uuid_v4()}, {"user_id", uid},   {"name", name},       {"theme_config", checked},
                 {"is_active", false},         {"created_at", now}, {"updated_at", now}};
  co_return co_await write(std::move(record), "create");
}

asio::awaitable<Json> ThemesStore::update_theme(std::string id, std::string name, Json config) {
  // The id must be a UUID, checked before the session, and then one of this user's local themes.
  store::require_uuid(id, "id");
  const std::string uid = require_user();
  if (store::is_blank(name)) throw Error("invalid_input", "Theme name is required");
  Json checked = checked_theme_config(config);
  ensure_loaded();
  auto old = local(uid, id);
  if (!old) throw Error("not_found", "Theme not found");
  check_unique_name(uid, name, id);
  Json record = *old;
  record["name"] = name;
  record["theme_config"] = checked;
  store::stamp_change(*old, record, ctx_.now());
  co_return co_await write(std::move(record), "update");
}

asio::awaitable<Json> ThemesStore::activate_theme(std::string id) {
  store::require_uuid(id, "id");
  const std::string uid = require_user();
  ensure_loaded();
  auto chosen = local(uid, id);
  if (!chosen) throw Error("not_found", "Theme not found");
  // Every other active theme is first deactivated by its own write, and by its own request when
  // online, before the chosen one is activated. A chosen theme that is already active is still
  // rewritten.
  for (auto t : ctx_.db.user_themes.query(store::Query::where("user_id").equals(uid))) {
    if (text_of(t, "id") == id || !t.value("is_active", false)) continue;
    const Json before = t;
    t["is_active"] = false;
    store::stamp_change(before, t, ctx_.now());
    co_await write(std::move(t), "update");
  }
  Json record = *chosen;
  record["is_active"] = true;
  store::stamp_change(*chosen, record, ctx_.now());
  co_return co_await write(std::move(record), "update");
}

asio::awaitable<void> ThemesStore::delete_theme(std::string id) {
  store::require_uuid(id, "id");
  const std::string uid = require_user();
  ensure_loaded();
  auto old = local(uid, id);
  if (!old) throw Error("not_found", "Theme not found");
  // The whole stored record is queued, so the delete can be sent later by its id.
  co_await write(std::move(*old), "delete");
}

asio::awaitable<store::ReplayReport> ThemesStore::sync_themes() {
  store::ReplayOptions options;
  // The current user, or an empty id when signed out, is passed to the replay.
  options.user_id = ctx_.user_id ? ctx_.user_id() : std::string();
  auto report = co_await ctx_.queue.replay(
      kEntity,
      [this](const store::QueueEntry& e) -> asio::awaitable<bool> {
        const bool ok = co_await send(e.data, e.operation);
        // Each accepted entry is marked sent straight away, so a replay cut short keeps its
        // progress.
        if (ok) mark_sent(e.data, e.operation);
        co_return ok;
      },
      options);
  // The list is reread after the replay. A database error here is dropped, so the report is still
  // returned and the state is published either way.
  loaded_for_.clear();
  try {
    ensure_loaded();
  } catch (...) {
  }
  publish_reset();
  co_return report;
}

}  // namespace brindle::profile
