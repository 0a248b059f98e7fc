/*
 * Runs the Pomodoro timer and records its work sessions. Control runs begin, start_timer,
 * run_timer, tick, phase_ended, then skip. The remaining time is always re-derived from deadline_
 * and the context clock; pause freezes it and drops the deadline, and resume sets a new deadline.
 * Each timer coroutine carries a generation number and a shared alive flag, so one that has been
 * superseded or outlives the store stops without touching state. Work sessions are written locally
 * with a queue entry, published, and sent in the background; replay_sessions resends whatever the
 * queue still holds.
 */
#include "planning/pomodoro_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "planning/pomodoro_stats.h"

namespace brindle::planning {

namespace asio = boost::asio;
using store::text_of;
using store::prepare_for_supabase;
using store::Query;

namespace {

// Key of the JSON settings text in the core's settings store.
constexpr const char* kSettingsKey = "pomodoro_settings";
constexpr const char* kType = "pomodoro_session";
// How many sessions state() and a replay's snapshot list.
constexpr std::size_t kListed = 100;

// Paused and idle are not breaks.
bool is_break(const std::string& phase) { return phase == "shortBreak" || phase == "longBreak"; }

}  // namespace

PomodoroStore::PomodoroStore(store::StoreContext& ctx, store::Settings& settings, SystemNotifier notify,
                             PomodoroOptions options)
    : ctx_(ctx), stored_(settings), notify_(std::move(notify)), options_(std::move(options)) {
  // A failure while reading the stored value keeps the defaults, so construction never fails on
  // it.
  try {
    if (auto text = stored_.get(kSettingsKey)) settings_ = PomodoroSettings::from_stored(*text);
  } catch (const std::exception& e) {
    spdlog::warn("[Pomodoro] stored settings could not be read, defaults kept: {}", e.what());
  }
  // "Sync": the queued session writes.
  ctx_.on_sync("pomodoro", [this]() -> boost::asio::awaitable<void> {
    auto report = co_await replay_sessions();
    spdlog::info("[Sync] replayed: {} Pomodoro session entries sent", report.sent);
  });
  // The callback can outlive the store; the weak pointer plus the flag skip session_ended once the
  // destructor has run.
  ctx_.on_session_end([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) session_ended();
  });
}

PomodoroStore::~PomodoroStore() {
  *alive_ = false;
  stop_timer();
}

std::string PomodoroStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }

// 0 for idle, paused or any other status.
int PomodoroStore::phase_seconds(const std::string& phase) const {
  if (phase == "work") return 60 * settings_.workDuration;
  if (phase == "shortBreak") return 60 * settings_.shortBreakDuration;
  if (phase == "longBreak") return 60 * settings_.longBreakDuration;
  return 0;
}

Json PomodoroStore::extras() const {
  // A 1500-second phase with 300 left shows 1200 / 1500 * 100 = 80; with no phase it shows 0.
  const double progress =
      phase_length_ > 0 ? static_cast<double>(phase_length_ - remaining_) / phase_length_ * 100.0 : 0.0;
  Json out = Json::object();
  out["status"] = status_;
  out["pausedPhase"] = paused_phase_.empty() ? Json(nullptr) : Json(paused_phase_);
  out["timeRemaining"] = remaining_;
  out["phaseLength"] = phase_length_;
  out["progress"] = progress;
  out["currentTaskId"] = task_ ? Json(*task_) : Json(nullptr);
  out["sessionsCompleted"] = sessions_completed_;
  out["settings"] = settings_.to_json();
  out["isFocusMode"] = focus_;
  return out;
}

Json PomodoroStore::state() {
  Json out = extras();
  Json list = Json::array();
  for (auto& s : get_sessions(kListed)) list.push_back(std::move(s));
  out["list"] = std::move(list);
  out["loading"] = false;
  out["error"] = nullptr;
  return out;
}

void PomodoroStore::publish_status() { ctx_.events("pomodoro").status(false, "", extras()); }

void PomodoroStore::session_ended() {
  stop();
  sessions_completed_ = 0;
  focus_ = false;
  owner_.clear();
  ctx_.events("pomodoro").reset(state());
}

// --- The timer ---

int PomodoroStore::remaining_now() const {
  // With no deadline (paused or idle), the stored remaining_ is the value.
  if (!deadline_) return remaining_;
  const auto left = (*deadline_ - ctx_.now()).count();
  if (left <= 0) return 0;
  // Milliseconds rounded up: 1001 ms left shows 2, 1000 ms shows 1.
  return static_cast<int>((left + 999) / 1000);  // a second begun still shows
}

void PomodoroStore::start_timer() {
  stop_timer();
  // stop_timer already bumped the generation; this new value marks the timer about to start as the
  // only current one.
  const std::uint64_t generation = ++generation_;
  timer_ = std::make_shared<asio::steady_timer>(ctx_.io);
  // Exceptions from the coroutine are discarded.
  asio::co_spawn(ctx_.io, run_timer(generation, timer_), [](std::exception_ptr) {});
}

void PomodoroStore::stop_timer() {
  // Bumping the generation makes any coroutine that wakes later return at its generation check,
  // even if the cancel did not reach it.
  ++generation_;
  if (timer_) timer_->cancel();
  timer_.reset();
}

asio::awaitable<void> PomodoroStore::run_timer(std::uint64_t generation, std::shared_ptr<asio::steady_timer> timer) {
  // A local copy keeps the flag readable after the store is destroyed.
  auto alive = alive_;
  // `alive` first: once the store is gone nothing else of it may be read.
  while (*alive && generation == generation_ && deadline_) {
    const auto left = (*deadline_ - ctx_.now()).count();
    // Wake at the next whole second of the countdown.
    std::int64_t wait = left > 0 ? (left % 1000 == 0 ? 1000 : left % 1000) : 0;
    // Capped by options_.recheck so that a clock moved by hand is read again soon.
    wait = std::min<std::int64_t>(wait, options_.recheck.count());
    timer->expires_after(std::chrono::milliseconds(wait));
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Cancellation arrives as an error code rather than an exception; the generation check then
    // ends an outdated loop.
    if (!*alive || generation != generation_) co_return;
    ++wakes_;
    // If tick ends the phase, deadline_ is cleared or a new timer with a new generation takes
    // over, so this loop stops.
    tick();
  }
}

void PomodoroStore::tick() {
  if (!deadline_) return;
  const int now_left = remaining_now();
  if (now_left > 0) {
    // Publishes only when the shown second changes, not on every wake.
    if (now_left != remaining_) {
      remaining_ = now_left;
      publish_status();
    }
    return;
  }
  remaining_ = 0;
  phase_ended();
}

void PomodoroStore::begin(const std::string& phase, int seconds, std::optional<std::string> task) {
  status_ = phase;
  paused_phase_.clear();
  remaining_ = seconds;
  phase_length_ = seconds;
  task_ = std::move(task);
  // The phase belongs to whoever is signed in now, which is used later by record_session.
  owner_ = current_user();
  deadline_ = ctx_.now() + std::chrono::seconds(seconds);
  start_timer();
  publish_status();
}

void PomodoroStore::start_work(std::optional<std::string> task_id) {
  // An invalid task id throws before any state changes.
  if (task_id) store::require_uuid(*task_id, "taskId");
  begin("work", phase_seconds("work"), std::move(task_id));
}

void PomodoroStore::start_break(const std::string& kind) {
  if (kind != "short" && kind != "long") throw Error("invalid_input", "The break must be short or long");
  const std::string phase = kind == "short" ? "shortBreak" : "longBreak";
  begin(phase, phase_seconds(phase), std::nullopt);
}

void PomodoroStore::pause() {
  // Calls while idle or already paused do nothing.
  if (status_ != "work" && !is_break(status_)) return;
  // The remaining time is frozen before the deadline is dropped, since remaining_now needs the
  // deadline.
  remaining_ = remaining_now();
  deadline_.reset();
  stop_timer();
  paused_phase_ = status_;
  status_ = "paused";
  publish_status();
}

void PomodoroStore::resume() {
  if (status_ != "paused") return;
  // Falls back to work if no paused phase was kept.
  status_ = paused_phase_.empty() ? "work" : paused_phase_;
  paused_phase_.clear();
  deadline_ = ctx_.now() + std::chrono::seconds(remaining_);
  start_timer();
  publish_status();
}

void PomodoroStore::skip() {
  stop_timer();
  if (status_ == "work") {
    deadline_.reset();
    // A skipped work phase still advances the cycle. Moving from 3 to 4 completed gives a long
    // break; moving to 5 gives a short one.
    ++sessions_completed_;
    const std::string next = sessions_completed_ % 4 == 0 ? "longBreak" : "shortBreak";
    if (settings_.autoStartBreaks) {
      begin(next, phase_seconds(next), std::nullopt);
      return;
    }
  } else if (is_break(status_)) {
    deadline_.reset();
    if (settings_.autoStartPomodoros) {
      begin("work", phase_seconds("work"), std::nullopt);
      return;
    }
  } else {
    // Idle or paused: only the timer stops; a paused phase stays paused.
    return;
  }
  // Without auto-start, a finished or skipped phase leaves the timer idle.
  status_ = "idle";
  remaining_ = 0;
  phase_length_ = 0;
  task_.reset();
  publish_status();
}

void PomodoroStore::stop() {
  stop_timer();
  if (deadline_) remaining_ = remaining_now();
  deadline_.reset();
  // A paused work phase also counts as work here.
  const bool work = status_ == "work" || (status_ == "paused" && paused_phase_ == "work");
  // Only if some time has elapsed: a stop at the very start records nothing.
  if (work && remaining_ < phase_length_) record_session(true);
  status_ = "idle";
  paused_phase_.clear();
  remaining_ = 0;
  phase_length_ = 0;
  task_.reset();
  publish_status();
}

void PomodoroStore::reset() {
  // stop already publishes; this second publish carries the zeroed cycle count.
  stop();
  sessions_completed_ = 0;
  publish_status();
}

void PomodoroStore::phase_ended() {
  stop_timer();
  deadline_.reset();
  // The phase is copied before skip changes status_.
  const std::string phase = status_;
  if (settings_.notificationsEnabled) {
    const bool work = phase == "work";
    Json n = {{"title", work ? "✅ Session de travail terminée !" : "☕ Pause terminée !"},
              {"body", work ? "Temps de prendre une pause." : "Prêt à reprendre le travail ?"},
              {"tag", "pomodoro-phase"},
              {"icon", "/icon.png"},
              {"data", {{"type", "pomodoro"}, {"url", "/pomodoro"}}}};
    // Notifier and signal failures are only logged, so the session is still recorded and skip
    // still runs.
    try {
      if (notify_) notify_(n);
    } catch (const std::exception& e) {
      spdlog::warn("[Pomodoro] end notification failed: {}", e.what());
    }
  }
  if (options_.emit_one) {
    try {
      options_.emit_one("pomodoro:phaseEnd", {{"phase", phase},
                                               {"sound", settings_.soundEnabled},
                                               {"vibrate", settings_.notificationsEnabled}});
    } catch (const std::exception& e) {
      spdlog::warn("[Pomodoro] end signal failed: {}", e.what());
    }
  }
  if (phase == "work") record_session(false);
  // Moves to the next phase, or to idle, following the auto-start settings.
  skip();
}

void PomodoroStore::update_settings(const Json& changes) {
  // merged throws before anything changes; the settings are stored before being adopted, so a
  // failed store also leaves settings_ as it was.
  PomodoroSettings next = settings_.merged(changes);
  stored_.set(kSettingsKey, next.to_json().dump());
  settings_ = next;
  publish_status();
}

void PomodoroStore::set_focus_mode(bool focus) {
  focus_ = focus;
  publish_status();
}

// --- Sessions ---

void PomodoroStore::record_session(bool interrupted) {
  try {
    // The user who ran the phase, even when another one is signed in by now.
    const std::string uid = owner_;
    if (uid.empty()) return;
    // Seconds worked, never negative.
    const int worked = std::max(0, phase_length_ - remaining_);
    const std::string now = ctx_.now_iso();
    // Minutes begun, rounded up: 61 seconds gives 2, 0 seconds gives 0.
    Json record = {{"id", store::new_uuid_v4()},
                   {"user_id", uid},
                   {"session_type", "work"},
                   {"duration_minutes", (worked + 59) / 60},
                   {"completed_at", now},
                   {"was_interrupted", interrupted},
                   {"created_at", now},
                   {"synced", false}};
    if (task_) record["task_id"] = *task_;
    // The row and its queue entry are written together, so the queue keeps the session until it is
    // sent.
    ctx_.queue.write_and_enqueue(ctx_.db.pomodoro_sessions, record, kType, "create", record);
    // Another user's session is neither shown to nor sent as the one signed in now.
    if (uid != current_user()) return;
    ctx_.events("pomodoro").upsert(record);
    // When offline, the queued entry waits for replay_sessions.
    if (!ctx_.online.is_online()) return;
    // Counts sends in flight; the count is only decremented while the store is alive.
    ++background_;
    auto alive = alive_;
    asio::co_spawn(ctx_.io, send_session(record), [this, alive](std::exception_ptr) {
      if (*alive) --background_;
    });
  } catch (const std::exception& e) {
    spdlog::warn("[Pomodoro] the session was not recorded: {}", e.what());
  }
}

asio::awaitable<void> PomodoroStore::send_session(Json record) {
  auto alive = alive_;
  const std::string id = record["id"];
  try {
    // An upsert, so sending a session twice writes it once.
    auto r = co_await ctx_.client.from("pomodoro_sessions").upsert(prepare_for_supabase(record)).execute();
    // The store may have been destroyed during the await.
    if (!*alive) co_return;
    if (!r.ok()) {
      spdlog::warn("[Pomodoro] session {} stays queued: {}", id, r.error->message);
      co_return;
    }
    record["synced"] = true;
    // The synced flag and the removal of the queue entry are stored together.
    ctx_.db.transaction([&] {
      ctx_.db.pomodoro_sessions.update(id, {{"synced", true}});
      // A session is written once: the accepted create covers every entry of the record.
      ctx_.queue.supersede(kType, id, record, "delete");
    });
    ctx_.events("pomodoro").upsert(record);
  } catch (const std::exception& e) {
    spdlog::warn("[Pomodoro] session {} stays queued: {}", id, e.what());
  }
}

std::vector<Json> PomodoroStore::get_sessions(std::size_t limit) {
  try {
    const std::string uid = current_user();
    if (uid.empty()) return {};
    // Newest first by [user_id+completed_at], at most `limit` rows.
    return ctx_.db.pomodoro_sessions.query(Query::where("[user_id+completed_at]")
                                               .between(Json::array({uid, 0}), Json::array({uid, INT64_MAX}))
                                               .reversed()
                                               .take(limit));
  } catch (const std::exception& e) {
    spdlog::warn("[Pomodoro] sessions could not be read: {}", e.what());
    return {};
  }
}

Json PomodoroStore::get_today_stats(const TimeZone& zone) {
  try {
    const std::string uid = current_user();
    // Without a user, today_stats over no rows gives zeros.
    if (uid.empty()) return today_stats({}, ctx_.now(), zone);
    const Moment midnight = zone.instant_of(zone.local_day(ctx_.now()), std::chrono::seconds(0));
    auto rows = ctx_.db.pomodoro_sessions.query(Query::where("[user_id+completed_at]")
                                                    .between(Json::array({uid, format_iso8601(midnight)}),
                                                             Json::array({uid, INT64_MAX})));
    return today_stats(rows, ctx_.now(), zone);
  } catch (const std::exception& e) {
    spdlog::warn("[Pomodoro] today's figures could not be read: {}", e.what());
    return {{"totalSessions", 0}, {"totalMinutes", 0}};
  }
}

Json PomodoroStore::statistics(const TimeZone& zone) {
  // Uses the newest 100 sessions plus today's count over every local session.
  return pomodoro_statistics(get_sessions(100), get_today_stats(zone), ctx_.now(), zone);
}

asio::awaitable<store::ReplayReport> PomodoroStore::replay_sessions() {
  // Captured once; the sender stamps this user onto every replayed row.
  const std::string uid = current_user();
  store::ReplayOptions options;
  options.user_id = uid;
  auto sender = [this, uid](const store::QueueEntry& e) -> asio::awaitable<bool> {
    // Sessions are only ever created; a replayed create is an upsert, so sending twice is harmless.
    if (e.operation != "create" || !e.data.is_object() || !store::is_uuid(e.entity_id)) co_return false;
    Json data = e.data;
    // The id comes from the queue entry, not from its data.
    data["id"] = e.entity_id;
    data["user_id"] = uid;
    auto r = co_await ctx_.client.from("pomodoro_sessions").upsert(prepare_for_supabase(data)).execute();
    co_return r.ok();
  };
  // For a sent batch, hands back a write that marks each of its rows synced; the ids are copied
  // into that write.
  options.finish_batch = [this](const std::vector<store::QueueEntry>& done)
      -> asio::awaitable<store::ReplayOptions::LocalWrites> {
    std::vector<std::string> ids;
    for (const auto& e : done) ids.push_back(e.entity_id);
    store::ReplayOptions::LocalWrites writes = [this, ids = std::move(ids)] {
      for (const auto& id : ids) ctx_.db.pomodoro_sessions.update(id, {{"synced", true}});
    };
    co_return writes;
  };
  auto report = co_await ctx_.queue.replay(kType, sender, options);
  // Only after something was sent is the whole snapshot republished, so the list shows the new
  // synced flags.
  if (report.sent > 0) {
    Json list = Json::array();
    for (auto& s : get_sessions(kListed)) list.push_back(std::move(s));
    Json snapshot = extras();
    snapshot["list"] = std::move(list);
    snapshot["loading"] = false;
    snapshot["error"] = nullptr;
    ctx_.events("pomodoro").reset(snapshot);
  }
  co_return report;
}

}  // namespace brindle::planning
