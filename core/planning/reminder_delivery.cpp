/*
 * Runs the periodic reminder check on the core's io context and turns each due reminder into a
 * system notification. start() spawns a detached coroutine that alternates check() with a steady
 * timer wait of options_.period; stop() clears a shared flag and cancels the timer, so the loop
 * exits the next time it reads the flag. check() sorts each due reminder by age and passes it to
 * deliver(). Online, deliver() claims the reminder at the backend; offline, or when the backend
 * lacks the row, it marks the reminder sent through the reminders store.
 */
#include "planning/reminder_delivery.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <ctime>

namespace brindle::planning {

namespace asio = boost::asio;
using store::text_of;

namespace {

// Indexed by tm_mon, which runs from 0 to 11, so January is index 0.
const char* const kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                               "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// The day and time in the machine's own zone, which is the user's: the core runs on their device.
std::string french_due(Moment m) {
  // Whole seconds are enough, since the text shows only hours and minutes.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(m));
  std::tm local{};
  localtime_r(&t, &local);
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
  return std::to_string(local.tm_mday) + " " + kMonths[local.tm_mon] + " à " + time;
}

}  // namespace

ReminderDelivery::ReminderDelivery(store::StoreContext& ctx, RemindersStore& store, SystemNotifier notify,
                                   DeliveryOptions options)
    : ctx_(ctx), store_(store), notify_(std::move(notify)), options_(std::move(options)) {}

ReminderDelivery::~ReminderDelivery() { stop(); }

void ReminderDelivery::start() {
  // Stopping first leaves a single running loop: the previous loop keeps its own flag, now false,
  // and ends after its cancelled wait.
  stop();
  // Each start gets a fresh flag, so a stopped loop can never see a later start's true.
  running_ = std::make_shared<bool>(true);
  timer_ = std::make_unique<asio::steady_timer>(ctx_.io);
  asio::co_spawn(ctx_.io, loop(running_), asio::detached);
}

void ReminderDelivery::stop() {
  if (!running_) return;
  *running_ = false;
  running_.reset();
  if (timer_) timer_->cancel();
}

asio::awaitable<void> ReminderDelivery::loop(std::shared_ptr<bool> running) {
  // `running` is checked after every wait: once stopped, `this` may be gone.
  asio::steady_timer& timer = *timer_;
  while (*running) {
    co_await check();
    if (!*running) co_return;
    timer.expires_after(options_.period);
    // redirect_error keeps a cancelled wait from throwing; a stop() is then seen through the flag
    // at the loop head.
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

nlohmann::json ReminderDelivery::notification_for(const nlohmann::json& task, std::optional<Moment> late_since) {
  const std::string task_id = text_of(task, "id");
  std::string body = "Une tâche nécessite votre attention";
  if (task.contains("due_date") && task["due_date"].is_string())
    if (auto due = parse_iso8601(task["due_date"].get<std::string>())) body = "Échéance: " + french_due(*due);
  // Example: late since 3 March at 09:05 local gives "En retard (prévu le 3 mars à 09:05). " in
  // front of the due-date or generic text.
  if (late_since) body = "En retard (prévu le " + french_due(*late_since) + "). " + body;
  return {{"title", "⏰ Rappel: " + text_of(task, "title")},
          {"body", body},
          {"tag", "task-reminder-" + task_id},
          {"icon", "/icon-192x192.png"},
          {"requireInteraction", true},
          {"data", {{"taskId", task_id}, {"type", "task-reminder"}, {"url", "/tasks?id=" + task_id}}}};
}

asio::awaitable<int> ReminderDelivery::check() {
  // If a check is still running, for instance waiting on a slow backend call, the next one returns
  // 0 at once, so two checks never deliver the same reminders together.
  if (checking_) co_return 0;
  checking_ = true;
  // Done resets checking_ on every way out of the coroutine, including the early co_return and a
  // caught exception.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{checking_};
  int delivered = 0;
  try {
    const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
    // With no signed-in user, or nothing able to show a notification, nothing is claimed or
    // marked.
    if (uid.empty() || !options_.can_notify()) co_return 0;
    const Moment now = ctx_.now();
    for (const auto& reminder : store_.get_due_reminders()) {
      auto task = store::owned_record(ctx_.db.tasks, uid, text_of(reminder, "task_id"));
      auto due = store::moment_of(reminder, "reminder_time");
      if (!task || !store::is_live(*task) || !due) continue;
      // With the default 60 s period and 24 h window, a reminder due 90 s ago is on time, one due
      // 3 min ago is late (over 120 s), and one due 25 h ago is too old and only marked sent.
      const auto age = now - *due;
      const Timing timing = age > options_.show_late_for ? Timing::kTooOld
                            : age > 2 * options_.period  ? Timing::kLate
                                                         : Timing::kOnTime;
      if (co_await deliver(reminder, *task, *due, timing)) ++delivered;
    }
  } catch (const std::exception& e) {
    spdlog::warn("[Reminders] the delivery check stopped: {}", e.what());
  }
  co_return delivered;
}

asio::awaitable<bool> ReminderDelivery::deliver(const nlohmann::json& reminder, const nlohmann::json& task, Moment due,
                                                Timing timing) {
  const std::string id = text_of(reminder, "id");
  const bool show = timing != Timing::kTooOld;
  const auto notification = notification_for(task, timing == Timing::kLate ? std::optional(due) : std::nullopt);
  // A reminder too old to show is only marked sent: handing it over is a no-op that succeeds.
  auto hand_over = [&] { return !show || notify_(notification); };
  if (ctx_.online.is_online()) {
    nlohmann::json claim = {{"is_sent", true}, {"updated_at", ctx_.now_iso()}};
    // The eq on is_sent=false makes the claim conditional: only a device whose update returns
    // exactly one row, checked next, owns the reminder.
    auto r = co_await ctx_.client.from("reminders").update(claim, true).eq("id", id).eq("is_sent", false).execute();
    if (r.ok() && r.data.is_array() && r.data.size() == 1) {
      if (!hand_over()) {
        // Nothing took it after all: give the reminder back so this or another device shows it.
        co_await ctx_.client.from("reminders").update(store::field("is_sent", false)).eq("id", id).execute();
        co_return false;
      }
      // The claimed row, already sent at the backend, becomes the local copy; a too-old reminder
      // then returns false because nothing was shown.
      store_.store_backend_copy(r.data[0]);
      co_return show;
    }
    // A successful claim that matched no row means either that another device set is_sent first or
    // that the backend lacks the row; reading it back tells which. A failed claim skips this and
    // goes to the local path.
    if (r.ok()) {
      auto row = co_await ctx_.client.from("reminders").select("*").eq("id", id).execute();
      if (!row.ok() || !row.data.is_array()) co_return false;
      if (!row.data.empty()) {
        // Another device claimed it first.
        store_.store_backend_copy(row.data[0]);
        co_return false;
      }
      // The backend does not hold it yet: only this device knows it.
    }
  }
  // The local record may have changed while the claim travelled.
  auto current = store_.local(id);
  // Re-reading catches a dismissal or a send recorded locally during the awaits above.
  if (!current || current->value("is_sent", false) || current->value("is_dismissed", false)) co_return false;
  if (!hand_over()) co_return false;
  // The reminder is marked sent only after the hand-over succeeded, through the store's write
  // path, so the change is queued for the backend.
  store_.mark_sent_locally(*current);
  co_return show;
}

}  // namespace brindle::planning
