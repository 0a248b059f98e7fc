/*
 * Keeps the signed-in user's reminders: a cached list_ read from the local reminders table, the
 * events that mirror it to pages, and a write path that stores each change locally and queues it
 * before trying the backend. Each change is checked, then written through write(), which stores
 * the record and its queue entry, updates list_, emits an event and, when online, spawns send().
 * When the backend accepts a write, accepted() marks the matching local copy synced and calls
 * supersede on the queue for it. The "reminders" sync hook replays queued writes and then merges
 * the backend's rows. list_ belongs to list_user_ and is reloaded whenever the user differs.
 */
#include "planning/reminders_store.h"

#include "store/change_stamp.h"
#include "store/record_sync.h"

#include <boost/asio/co_spawn.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <set>


namespace brindle::planning {

namespace asio = boost::asio;
using store::text_of;
using store::prepare_for_supabase;
using store::Query;

namespace {

constexpr const char* kType = "reminder";

// A field that is absent, not a string or unparseable gives nullopt.
std::optional<Moment> moment_of(const Json& r, const char* field) {
  return r.contains(field) && r[field].is_string() ? parse_iso8601(r[field].get<std::string>()) : std::nullopt;
}

// A reminder is set for a moment still to come; `now` itself is accepted (it is shown at once).
void require_ahead(Moment at, Moment now) {
  if (at < now) throw Error("reminder_time_past", "The reminder time has already passed");
}

// Both bounds are inclusive; a reminder without a readable time is never live.
bool is_live_reminder(const Json& r, const Moment& from, const Moment& to) {
  if (r.value("is_sent", false) || r.value("is_dismissed", false)) return false;
  auto at = moment_of(r, "reminder_time");
  return at && *at >= from && *at <= to;
}

}  // namespace

RemindersStore::RemindersStore(store::StoreContext& ctx) : ctx_(ctx) {
  // The next user must never see the previous one's reminders, not even for a frame.
  ctx_.on_session_end([this] {
    // Clearing list_user_ and loaded_ makes the next state() reload for whoever signs in, and the
    // reset event empties the pages at once.
    list_.clear();
    list_user_.clear();
    loaded_ = false;
    status_.error.clear();
    ctx_.events("reminders").reset(status_.with(list_));
  });
  // "Sync": the queued reminder writes, then the backend's reminders merged.
  ctx_.on_sync("reminders", [this]() -> boost::asio::awaitable<void> {
    // The replay runs before the merge, so the backend already holds the local writes when its
    // rows are pulled.
    auto report = co_await replay_reminders();
    spdlog::info("[Sync] replayed: {} reminder entries sent", report.sent);
    co_await sync_reminders();
  });
}

std::string RemindersStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }
std::string RemindersStore::require_user() const { return ctx_.signed_in_user(); }

void RemindersStore::load(const std::string& uid) {
  // With no user the list is empty and the table is not read.
  list_ = uid.empty() ? std::vector<Json>{} : ctx_.db.reminders.query(Query::where("user_id").equals(uid));
  list_user_ = uid;
  loaded_ = true;
}

Json RemindersStore::state() {
  const std::string uid = current_user();
  // A reload happens when nothing was loaded or the user changed; a failed load keeps the old list
  // and puts the error into the returned state.
  if (!loaded_ || uid != list_user_) {
    try {
      load(uid);
    } catch (const std::exception& e) {
      status_.error = e.what();
    }
  }
  return status_.with(list_);
}

void RemindersStore::fail(const std::exception& e) { status_.fail(e, ctx_.events("reminders")); }

void RemindersStore::upsert_in_list(const Json& record) {
  // Linear search by id; a record not yet listed is appended at the end.
  for (auto& r : list_)
    if (r["id"] == record["id"]) {
      r = record;
      return;
    }
  list_.push_back(record);
}

std::optional<Json> RemindersStore::local(const std::string& id) {
  const std::string uid = current_user();
  if (uid.empty()) return std::nullopt;
  return store::owned_record(ctx_.db.reminders, uid, id);
}

void RemindersStore::spawn(asio::awaitable<void> work) { background_.spawn(ctx_.io, std::move(work)); }

// The local write and its queue entry land together; the backend attempt follows.
void RemindersStore::write(Json record, const std::string& operation) {
  // For a delete the record is the old stored one, so the queue entry carries its last content.
  const std::string id = record["id"];
  if (operation == "delete") {
    // Removal and enqueue share one transaction, so the row cannot be gone without its queued
    // delete.
    ctx_.db.transaction([&] {
      ctx_.db.reminders.remove(id);
      ctx_.queue.enqueue(kType, id, "delete", record);
    });
    std::erase_if(list_, [&](const Json& r) { return r["id"] == id; });
    status_.error.clear();
    ctx_.events("reminders").remove(id);
  } else {
    ctx_.queue.write_and_enqueue(ctx_.db.reminders, record, kType, operation, record);
    upsert_in_list(record);
    status_.error.clear();
    ctx_.events("reminders").upsert(record);
  }
  // Offline, the queued entry waits for replay_reminders; online, the attempt runs in the
  // background.
  if (ctx_.online.is_online()) spawn(send(std::move(record), operation));
}

asio::awaitable<void> RemindersStore::send(Json record, std::string operation) {
  const std::string id = record["id"];
  // Takes this id's turn before calling the backend, and holds it until the coroutine ends.
  auto turn = co_await lanes_.enter(id);
  try {
    store::BackendResult r;
    if (operation == "delete") r = co_await ctx_.client.from("reminders").remove().eq("id", id).execute();
    else r = co_await ctx_.client.from("reminders").upsert(prepare_for_supabase(record)).execute();
    // A refusal or an exception is only logged; the queue entry is left for a later replay.
    if (!r.ok()) {
      spdlog::warn("[Reminders] {} of {} was refused: {}", operation, id, r.error->message);
      co_return;
    }
    accepted(record, operation);
  } catch (const std::exception& e) {
    spdlog::warn("[Reminders] {} of {} stays queued: {}", operation, id, e.what());
  }
}

// The backend took `record` by `operation`: the local copy (when it is still that write) becomes
// synced and the queued entries it covers go, in one transaction.
void RemindersStore::accepted(const Json& record, const std::string& operation) {
  const std::string id = record["id"];
  std::optional<Json> synced;
  ctx_.db.transaction([&] {
    if (operation != "delete") {
      auto current = ctx_.db.reminders.get(id);
      // Only a local copy whose updated_at equals the sent record's is flagged synced. Example: a
      // record sent with 10:00:00 and edited locally at 10:00:05 keeps synced false.
      if (current && (*current)["updated_at"] == record["updated_at"]) {
        ctx_.db.reminders.update(id, {{"synced", true}});
        synced = *current;
        (*synced)["synced"] = true;
      }
    }
    ctx_.queue.supersede(kType, id, record, operation);
  });
  // list_ and the events change only when the record belongs to the user whose list is loaded.
  if (synced && text_of(*synced, "user_id") == list_user_) {
    upsert_in_list(*synced);
    ctx_.events("reminders").upsert(*synced);
  }
}

asio::awaitable<void> RemindersStore::fetch_reminders() {
  try {
    status_.error.clear();
    load(current_user());
    ctx_.events("reminders").reset(status_.with(list_));
  } catch (const std::exception& e) {
    fail(e);
  }
  co_return;
}

asio::awaitable<std::string> RemindersStore::add_reminder(Json fields) {
  try {
    if (!fields.is_object()) throw Error("invalid_input", "Reminder fields must be an object");
    const std::string uid = require_user();
    // Only these five fields may be given; id, user_id, synced and the timestamps are set here,
    // and anything else is refused by name.
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (it.key() != "task_id" && it.key() != "reminder_time" && it.key() != "notification_type" &&
          it.key() != "is_sent" && it.key() != "is_dismissed")
        throw Error("invalid_input", "Unknown reminder field: " + it.key());
    Reminder r;
    try {
      // Parse errors are raised again as invalid_input with the same message.
      r = Reminder::from_json(fields);
    } catch (const Error& e) {
      throw Error("invalid_input", e.what());
    }
    if (!r.task_id) throw Error("invalid_input", "task_id is required");
    store::require_uuid(*r.task_id, "task_id");
    if (!r.reminder_time) throw Error("invalid_input", "reminder_time is required");
    // One reading of the clock serves both the past check and created_at and updated_at.
    const Moment now = ctx_.now();
    require_ahead(*r.reminder_time, now);
    r.id = store::new_uuid_v4();
    r.user_id = uid;
    if (!r.notification_type) r.notification_type = "browser";
    if (!r.is_sent) r.is_sent = false;
    if (!r.is_dismissed) r.is_dismissed = false;
    r.created_at = now;
    r.updated_at = now;
    r.synced = false;
    // Loading first makes list_ belong to uid before write adds the new record to it.
    if (list_user_ != uid) load(uid);
    write(r.to_json(), "create");
    co_return *r.id;
  } catch (const std::exception& e) {
    fail(e);
    // The error is recorded in the store state through fail and also thrown to the caller.
    throw;
  }
}

asio::awaitable<void> RemindersStore::update_reminder(std::string id, Json changes) {
  try {
    if (!changes.is_object()) throw Error("invalid_input", "Reminder changes must be an object");
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = store::owned_record(ctx_.db.reminders, uid, id);
    if (!old) throw Error("not_found", "Reminder not found");
    Json merged = *old;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (it.key() != "reminder_time" && it.key() != "notification_type" && it.key() != "is_sent" &&
          it.key() != "is_dismissed")
        throw Error("invalid_input", "Reminder field cannot be changed: " + it.key());
      // Changes overwrite the stored fields, then the merged record is parsed again, so the same
      // type and notification_type checks apply.
      merged[it.key()] = *it;
    }
    Reminder r;
    try {
      r = Reminder::from_json(merged);
    } catch (const Error& e) {
      throw Error("invalid_input", e.what());
    }
    // reminder_time must still exist after the merge; it is checked against now only when changes
    // sets a different moment, so sending the stored time again passes.
    if (!r.reminder_time) throw Error("invalid_input", "reminder_time is required");
    // Only a moment being set must lie ahead: a reminder whose time has passed is still dismissed
    // or marked sent.
    if (changes.contains("reminder_time") && r.reminder_time != moment_of(*old, "reminder_time"))
      require_ahead(*r.reminder_time, ctx_.now());
    Json record = r.to_json();
    store::stamp_change(*old, record, ctx_.now());
    if (list_user_ != uid) load(uid);
    write(std::move(record), "update");
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
  co_return;
}

asio::awaitable<void> RemindersStore::dismiss_reminder(std::string id) {
  // Dismissing is an update of is_dismissed, so it goes through the same checks, stamping and
  // queue.
  co_await update_reminder(std::move(id), store::field("is_dismissed", true));
}

asio::awaitable<void> RemindersStore::delete_reminder(std::string id) {
  try {
    store::require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = store::owned_record(ctx_.db.reminders, uid, id);
    if (!old) throw Error("not_found", "Reminder not found");
    if (list_user_ != uid) load(uid);
    // The whole stored record, not just the id, is queued with the delete.
    write(*old, "delete");
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
  co_return;
}

std::vector<Json> RemindersStore::get_upcoming_reminders(double hours) {
  try {
    const std::string uid = current_user();
    // No user, a NaN or infinite span, or negative hours give an empty list.
    if (uid.empty() || !std::isfinite(hours) || hours < 0) return {};
    const Moment now = ctx_.now();
    // Example: hours 1.5 gives 5 400 000 ms, so to is now plus 90 minutes; llround keeps
    // fractional hours to the nearest millisecond.
    const Moment to = now + std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(hours * 3'600'000.0)));
    // The compound index is scanned up to one millisecond past to, and is_live_reminder then
    // applies the exact inclusive bounds and drops sent or dismissed reminders.
    auto rows = ctx_.db.reminders.query(Query::where("[user_id+reminder_time]")
                                            .between(Json::array({uid, format_iso8601(now)}),
                                                     Json::array({uid, format_iso8601(to + std::chrono::milliseconds(1))})));
    std::erase_if(rows, [&](const Json& r) { return !is_live_reminder(r, now, to); });
    return rows;
  } catch (const std::exception& e) {
    spdlog::warn("[Reminders] upcoming reminders could not be read: {}", e.what());
    return {};
  }
}

std::vector<Json> RemindersStore::get_due_reminders() {
  try {
    const std::string uid = current_user();
    if (uid.empty()) return {};
    const Moment now = ctx_.now();
    // The scan runs from Moment{} up to now, so every overdue reminder is returned however old;
    // the delivery check decides what its age means.
    auto rows = ctx_.db.reminders.query(Query::where("[user_id+reminder_time]")
                                            .between(Json::array({uid, format_iso8601(Moment{})}),
                                                     Json::array({uid, format_iso8601(now + std::chrono::milliseconds(1))})));
    std::erase_if(rows, [&](const Json& r) { return !is_live_reminder(r, Moment{}, now); });
    return rows;
  } catch (const std::exception& e) {
    spdlog::warn("[Reminders] due reminders could not be read: {}", e.what());
    return {};
  }
}

void RemindersStore::store_backend_copy(const Json& row) {
  // The backend row is converted to local form and written over the local copy in the same
  // transaction as the queue's supersede for this id.
  Json copy = transform_supabase_reminder(row);
  const std::string id = copy["id"];
  ctx_.db.transaction([&] {
    ctx_.db.reminders.put(copy);
    ctx_.queue.supersede(kType, id, copy, "update");
  });
  if (text_of(copy, "user_id") == list_user_) {
    upsert_in_list(copy);
    ctx_.events("reminders").upsert(copy);
  }
}

void RemindersStore::mark_sent_locally(const Json& record) {
  Json sent = record;
  sent["is_sent"] = true;
  store::stamp_change(record, sent, ctx_.now());
  // The list is switched to the reminder's owner before write updates it.
  if (list_user_ != text_of(record, "user_id")) load(text_of(record, "user_id"));
  write(std::move(sent), "update");
}

asio::awaitable<void> RemindersStore::sync_reminders() {
  const std::string uid = current_user();
  // There is nothing to merge without a user or while offline.
  if (uid.empty() || !ctx_.online.is_online()) co_return;
  try {
    auto r = co_await ctx_.client.from("reminders").select("*").eq("user_id", uid).order("reminder_time", true).execute();
    // If the user changed during the request, the result is discarded, so one user's rows never
    // reach another's list.
    if (!r.ok() || !r.data.is_array() || current_user() != uid) co_return;
    // Each backend row is passed through transform_supabase_reminder, and pulled_rows returns the
    // rows to write.
    auto writes = store::pulled_rows(ctx_, record_sync(), uid, r.data,
                                     [](const Json& row) -> std::optional<Json> { return transform_supabase_reminder(row); });
    // All writes land in one transaction; then list_ is reloaded from the table and a full reset
    // event is sent.
    ctx_.db.transaction([&] { ctx_.db.reminders.bulk_put(writes); });
    load(uid);
    ctx_.events("reminders").reset(status_.with(list_));
  } catch (const std::exception& e) {
    spdlog::warn("[Reminders] merge from the backend failed: {}", e.what());
  }
}

// Reminders are removed from the backend when deleted here: they have no tombstone.
store::RecordSync RemindersStore::record_sync() {
  return {kType, "reminders", ctx_.db.reminders, store::RecordSync::Deletes::kRemoveRow};
}

asio::awaitable<store::ReplayReport> RemindersStore::replay_reminders() {
  const std::string uid = current_user();
  auto report = co_await store::replay_records(ctx_, record_sync(), uid);
  // The list is reloaded only when something was sent and the same user is still signed in.
  if (report.sent > 0 && uid == current_user()) {
    try {
      load(uid);
      ctx_.events("reminders").reset(status_.with(list_));
    } catch (const std::exception& e) {
      spdlog::warn("[Reminders] reload after the replay failed: {}", e.what());
    }
  }
  co_return report;
}

}  // namespace brindle::planning
