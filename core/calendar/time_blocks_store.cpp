/*
 * Keeps the signed-in user's time blocks in a local table and an in-memory list, checks every
 * change, and pushes writes to the backend. add, update and delete check the fields, stamp and
 * normalise the record, then hand it to write(). write() stores the record with its queue entry,
 * updates the list and, online, spawns send(). send() upserts the record and, when it is accepted,
 * calls accepted() to mark it synced. The session-end hook clears the list, and the sync hook
 * replays queued writes before pulling the backend's rows. list_, list_user_ and loaded_ are
 * shared by all of these, and ensure_loaded reloads whenever the user differs from list_user_.
 */
#include "calendar/time_blocks_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include "store/record_sync.h"
#include "store/record_fields.h"

#include <algorithm>
#include <set>

namespace brindle::calendar {

namespace asio = boost::asio;
using store::moment_of;
using store::text_of;
using store::prepare_for_supabase;
using store::Query;

namespace {

// kType tags queue entries; kTable names the backend table.
constexpr const char* kType = "timeblock";
constexpr const char* kTable = "timeblocks";

// Every field a caller may set. Anything else is refused, so id, user_id, the stamps and version
// stay under this store's control.
const std::set<std::string> kFields = {"title",          "description",         "start_time",
                                       "end_time",       "color",               "task_id",
                                       "is_locked",      "is_recurring",        "recurrence_rule",
                                       "recurrence_end_date", "recurrence_exceptions"};
// Fields that may be emptied (null) by a change.
const std::set<std::string> kOptional = {"description", "task_id", "recurrence_rule", "recurrence_end_date",
                                         "recurrence_exceptions"};

// Every refusal throws invalid_input. The public operations catch it, record it through fail and
// rethrow it.
[[noreturn]] void refuse(const std::string& what) { throw Error("invalid_input", what); }

// Characters as the user counts them (code points), not bytes.
std::size_t length_of(const std::string& s) {
  // Counts the octets that are not UTF-8 continuation octets (10xxxxxx), so "é" (two octets)
  // counts as one character.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Exactly "#" followed by six hex digits in either case. The three-digit short form is refused.
bool is_colour(const std::string& s) {
  return s.size() == 7 && s[0] == '#' &&
         std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_day(const std::string& s) {
  // The shape is checked first, length 10 with dashes at 4 and 7, and then the string must also
  // parse.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto m = parse_iso8601(s);
  return m.has_value();
}


// The fields in their stored form: moments normalised. An emptied optional field stays null, so
// the whole-record upsert clears it on the backend too.
void normalise(Json& record) {
  // Readable moments are rewritten in one ISO form; unreadable ones are left as they are.
  for (const char* f : {"start_time", "end_time", "recurrence_end_date"})
    if (auto m = moment_of(record, f)) record[f] = format_iso8601(*m);
  // is_recurring comes from the rule, not from the caller: a non-empty rule string sets it, and an
  // absent, null or empty rule clears it.
  record["is_recurring"] = record.contains("recurrence_rule") && record["recurrence_rule"].is_string() &&
                           !record["recurrence_rule"].get<std::string>().empty();
}

}  // namespace

void check_time_block_fields(const Json& fields, bool whole) {
  if (!fields.is_object()) refuse("Time block fields must be an object");
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = *it;
    if (!kFields.count(k)) refuse("Unknown time block field: " + k);
    // Null means "empty this field". It is allowed only for optional fields and refused for a
    // required one, even in a partial change.
    if (v.is_null()) {
      if (!kOptional.count(k)) refuse("Time block " + k + " is required");
      continue;
    }
    if (k == "title") {
      if (!v.is_string() || store::is_blank(v.get<std::string>())) refuse("Time block title is required");
      // Blankness is tested before length, so a title made of spaces fails as required rather than
      // as too long.
      if (length_of(v.get<std::string>()) > 200) refuse("Time block title is too long (at most 200 characters)");
    } else if (k == "description") {
      if (!v.is_string()) refuse("Time block description must be text");
      if (length_of(v.get<std::string>()) > 1000) refuse("Time block description is too long (at most 1000 characters)");
    } else if (k == "start_time" || k == "end_time" || k == "recurrence_end_date") {
      if (!v.is_string() || !parse_iso8601(v.get<std::string>())) refuse("Time block " + k + " must be a date");
    } else if (k == "color") {
      if (!v.is_string() || !is_colour(v.get<std::string>())) refuse("Time block color must be a colour such as #3b82f6");
    } else if (k == "task_id") {
      if (!v.is_string() || !store::is_uuid(v.get<std::string>())) refuse("Time block task_id must be a UUID");
    } else if (k == "is_locked" || k == "is_recurring") {
      if (!v.is_boolean()) refuse("Time block " + k + " must be true or false");
    } else if (k == "recurrence_rule") {
      if (!v.is_string()) refuse("Time block recurrence_rule must be text");
    } else if (k == "recurrence_exceptions") {
      // An empty list passes; every entry must be a YYYY-MM-DD string.
      if (!v.is_array() || !std::all_of(v.begin(), v.end(), [](const Json& d) { return d.is_string() && is_day(d); }))
        refuse("Time block recurrence_exceptions must be a list of YYYY-MM-DD dates");
    }
  }
  // A partial change skips the presence check. update_time_block checks the merged period
  // afterwards instead.
  if (whole) {
    for (const char* f : {"title", "start_time", "end_time"})
      if (!fields.contains(f)) refuse(std::string("Time block ") + f + " is required");
  }
  auto start = moment_of(fields, "start_time"), end = moment_of(fields, "end_time");
  // Equal start and end are refused too, so a block always lasts longer than zero.
  if (start && end && *end <= *start) refuse("Time block end_time must be after start_time");
}

TimeBlocksStore::TimeBlocksStore(store::StoreContext& ctx) : ctx_(ctx), events_(ctx.events("timeblocks")) {
  // The next user must never see the previous one's blocks, not even for a frame.
  ctx_.on_session_end([this] {
    list_.clear();
    list_user_.clear();
    loaded_ = false;
    status_.loading = false;
    status_.error.clear();
    // Publishes the empty state, so listeners drop the old user's blocks at once.
    events_.reset(store::state_json(list_, false, status_.error));
  });
  // "Sync": the queued block writes, then the backend's blocks.
  ctx_.on_sync("timeblocks", [this]() -> boost::asio::awaitable<void> {
    // The queued writes are replayed before the pull, so the backend has them when its rows are
    // fetched.
    auto report = co_await replay_time_blocks();
    spdlog::info("[Sync] replayed: {} time block entries sent", report.sent);
    co_await sync_time_blocks();
  });
}

// Empty when the context has no user_id function set.
std::string TimeBlocksStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }

void TimeBlocksStore::load(const std::string& uid) {
  std::vector<Json> rows;
  // With no user the list becomes empty, yet it is still marked loaded for the empty uid.
  if (!uid.empty()) rows = ctx_.db.time_blocks.query(Query::where("user_id").equals(uid));
  std::erase_if(rows, [](const Json& r) { return !store::is_live(r); });
  // Newest first, as the change events put new blocks at the front.
  std::sort(rows.begin(), rows.end(),
            [](const Json& a, const Json& b) { return text_of(a, "created_at") > text_of(b, "created_at"); });
  // The list and its user are switched together, so ensure_loaded always compares against the user
  // the list belongs to.
  list_ = std::move(rows);
  list_user_ = uid;
  loaded_ = true;
}

void TimeBlocksStore::ensure_loaded(const std::string& uid) {
  // Reloads on first use or when the user changed; otherwise the cached list is reused.
  if (!loaded_ || list_user_ != uid) load(uid);
}

Json TimeBlocksStore::state() {
  try {
    // A failed load keeps the previous list and reports the message as error instead of throwing.
    ensure_loaded(current_user());
  } catch (const std::exception& e) {
    status_.error = e.what();
  }
  return status_.with(list_);
}

const std::vector<Json>& TimeBlocksStore::blocks() {
  // Unlike state(), this lets a failed load throw to the caller.
  ensure_loaded(current_user());
  return list_;
}

void TimeBlocksStore::fail(const std::exception& e) { status_.fail(e, events_); }

// The local write and its queue entry land together; the backend attempt follows.
void TimeBlocksStore::write(Json record, const std::string& operation) {
  // The id is copied out before the record is moved into send.
  const std::string id = record["id"];
  ctx_.queue.write_and_enqueue(ctx_.db.time_blocks, record, kType, operation, record);
  status_.error.clear();
  // A live record is put into the list; a soft-deleted one is removed by id.
  if (store::is_live(record)) events_.put_in(list_, record);
  else events_.remove_from(list_, id);
  // Offline, nothing is sent now, and the queue entry waits for a replay.
  if (ctx_.online.is_online()) background_.spawn(ctx_.io, send(std::move(record), operation));
}

asio::awaitable<void> TimeBlocksStore::send(Json record, std::string operation) {
  const std::string id = record["id"];
  // Waits for this id's turn in lanes_; the turn is held until the coroutine ends.
  auto turn = co_await lanes_.enter(id);
  try {
    // A soft delete is the whole record with deleted_at, like an update.
    auto r = co_await ctx_.client.from(kTable).upsert(prepare_for_supabase(record)).execute();
    // A refusal is only logged. accepted is not called, so the record stays unsynced and nothing
    // is superseded.
    if (!r.ok()) {
      spdlog::warn("[TimeBlocks] {} of {} was refused: {}", operation, id, r.error->message);
      co_return;
    }
    accepted(record, operation);
  } catch (const std::exception& e) {
    spdlog::warn("[TimeBlocks] {} of {} stays queued: {}", operation, id, e.what());
  }
}

// The backend took `record`: the local copy (when it is still that write) becomes synced and the
// queued entries it covers go, in one transaction.
void TimeBlocksStore::accepted(const Json& record, const std::string& operation) {
  const std::string id = record["id"];
  std::optional<Json> synced;
  ctx_.db.transaction([&] {
    auto current = ctx_.db.time_blocks.get(id);
    // The row is marked synced only when it still has this write's version and updated_at. An edit
    // made meanwhile stays unsynced.
    if (current && (*current)["version"] == record["version"] && (*current)["updated_at"] == record["updated_at"]) {
      ctx_.db.time_blocks.update(id, {{"synced", true}});
      synced = *current;
      (*synced)["synced"] = true;
    }
    // Runs even when the local copy has moved on, in the same transaction as the synced flag.
    ctx_.queue.supersede(kType, id, record, operation);
  });
  // Only a live block of the listed user is refreshed, so a reply that arrives after a user switch
  // leaves the new user's list alone.
  if (synced && store::is_live(*synced) && text_of(*synced, "user_id") == list_user_) events_.replace_in(list_, *synced);
}

asio::awaitable<void> TimeBlocksStore::fetch_time_blocks() {
  try {
    status_.error.clear();
    load(current_user());
    // Publishes a full reset, not a single-record event.
    events_.reset(store::state_json(list_, false, status_.error));
  } catch (const std::exception& e) {
    fail(e);
  }
  co_return;
}

asio::awaitable<Json> TimeBlocksStore::add_time_block(Json fields) {
  try {
    // whole is true: title, start and end must all be present.
    check_time_block_fields(fields, true);
    const std::string uid = ctx_.signed_in_user();
    const std::string now = ctx_.now_iso();
    Json record = fields;
    record["id"] = store::new_uuid_v4();
    record["user_id"] = uid;
    // An absent or null colour gets the default.
    if (!record.contains("color") || record["color"].is_null()) record["color"] = kDefaultTimeBlockColor;
    // A new block always starts unlocked, whatever the fields said.
    record["is_locked"] = false;
    record["created_at"] = now;
    record["updated_at"] = now;
    record["version"] = 1;
    record["synced"] = false;
    normalise(record);
    // The list is loaded before the write, so the new block goes into the current user's list and
    // not a stale one.
    ensure_loaded(uid);
    write(record, "create");
    co_return record;
  } catch (const std::exception& e) {
    fail(e);
    // The error is recorded in the state and still rethrown to the caller.
    throw;
  }
}

asio::awaitable<Json> TimeBlocksStore::update_time_block(std::string id, Json changes) {
  try {
    check_time_block_fields(changes, false);
    store::require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    // Looked up with the user id; a soft-deleted block counts as not found.
    auto old = store::owned_record(ctx_.db.time_blocks, uid, id);
    if (!old || !store::is_live(*old)) throw Error("not_found", "TimeBlock not found");
    Json record = *old;
    // The changes overlay the stored fields key by key. A null value stores null, which empties an
    // optional field.
    for (auto it = changes.begin(); it != changes.end(); ++it) record[it.key()] = *it;
    // The period as a whole must still hold once the changes are on the stored block.
    check_time_block_fields(Json{{"start_time", record["start_time"]}, {"end_time", record["end_time"]}}, false);
    store::stamp_change(*old, record, ctx_.now());
    // Normalised after the merge, so is_recurring follows the merged rule.
    normalise(record);
    ensure_loaded(uid);
    write(record, "update");
    co_return record;
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> TimeBlocksStore::delete_time_block(std::string id) {
  try {
    store::require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto old = store::owned_record(ctx_.db.time_blocks, uid, id);
    if (!old || !store::is_live(*old)) throw Error("not_found", "TimeBlock not found");
    Json record = *old;
    store::stamp_change(*old, record, ctx_.now());
    // deleted_at copies the fresh updated_at, so both hold the same moment.
    record["deleted_at"] = record["updated_at"];
    ensure_loaded(uid);
    write(record, "delete");
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
  co_return;
}

asio::awaitable<void> TimeBlocksStore::sync_time_blocks() {
  const std::string uid = current_user();
  // Signed out or offline, nothing happens and no state changes.
  if (uid.empty() || !ctx_.online.is_online()) co_return;
  status_.loading = true;
  events_.status(status_.loading, status_.error);
  try {
    // Soft-deleted rows too: a block deleted on another device must leave this one's list now,
    // not stay listed as the live copy it last pulled.
    auto r = co_await ctx_.client.from(kTable).select("*").eq("user_id", uid).execute();
    if (!r.ok() || !r.data.is_array()) throw Error("backend_error", r.ok() ? "Unexpected answer" : r.error->message);
    // If the user changed while the call waited, the answer is dropped without storing anything.
    if (current_user() != uid) co_return;
    // A block whose write is still queued keeps its local form: the backend has not seen it yet.
    auto writes = store::pulled_rows(ctx_, record_sync(), uid, r.data, [](const Json& row) -> std::optional<Json> {
      // Nulls are stripped and moments reformatted, so pulled rows take the local stored form.
      Json copy = store::fields::without_nulls(row);
      for (const char* f : {"start_time", "end_time", "recurrence_end_date", "created_at", "updated_at"})
        if (auto m = moment_of(copy, f)) copy[f] = format_iso8601(*m);
      return copy;
    });
    // All pulled rows land in one transaction.
    ctx_.db.transaction([&] { ctx_.db.time_blocks.bulk_put(writes); });
    status_.loading = false;
    status_.error.clear();
    // The list is rebuilt from the table, so rows that pulled_rows kept in their local form are
    // what gets shown.
    load(uid);
    events_.reset(store::state_json(list_, false, status_.error));
  } catch (const std::exception& e) {
    status_.loading = false;
    // loading is cleared before fail records and publishes the error.
    fail(e);
  }
}

store::RecordSync TimeBlocksStore::record_sync() { return {kType, kTable, ctx_.db.time_blocks}; }

asio::awaitable<store::ReplayReport> TimeBlocksStore::replay_time_blocks() {
  const std::string uid = current_user();
  auto report = co_await store::replay_records(ctx_, record_sync(), uid);
  // Reloads only when something was sent and the same user is still signed in.
  if (report.sent > 0 && uid == current_user()) {
    try {
      load(uid);
      events_.reset(store::state_json(list_, false, status_.error));
    } catch (const std::exception& e) {
      // A reload failure is logged, not thrown, so the replay report is still returned.
      spdlog::warn("[TimeBlocks] reload after the replay failed: {}", e.what());
    }
  }
  co_return report;
}

std::vector<Json> TimeBlocksStore::detect_conflicts(Moment start, Moment end, const std::optional<std::string>& leave_out) {
  std::vector<Json> out;
  for (const auto& b : blocks()) {
    if (leave_out && text_of(b, "id") == *leave_out) continue;
    auto bs = moment_of(b, "start_time"), be = moment_of(b, "end_time");
    // A block with an unreadable start or end is never reported.
    if (!bs || !be) continue;
    const bool start_inside = start >= *bs && start < *be;
    const bool end_inside = end > *bs && end <= *be;
    // Example: for a block from 10:00 to 11:00, a period from 11:00 to 12:00 passes none of the
    // three tests, so blocks that only touch do not conflict.
    const bool covers = start <= *bs && end >= *be;
    if (start_inside || end_inside || covers) out.push_back(b);
  }
  return out;
}

}  // namespace brindle::calendar
