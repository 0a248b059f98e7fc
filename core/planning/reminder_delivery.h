// ReminderDelivery: shows due reminders as system notifications while the application runs,
// whatever page is open (or none): one check at start(), then one every `period`, never two at
// once. Core thread only.
//
// A check takes the signed-in user's reminders whose time has come (never earlier: a reminder is
// shown at the first check after its time, within `period`) that are neither sent nor dismissed and
// whose task exists locally and is not deleted. One whose time passed while the application was
// not running (more than two periods ago) is shown marked as late, up to `show_late_for` after its
// time; an older one is marked sent without being shown.
// Each is delivered once across pages and devices:
//   - Pages never deliver: the core hands each notification to the system once (in serve mode,
//     to one open page).
//   - Devices: online, the reminder is first claimed at the backend (is_sent set where it is
//     still false); only the device whose claim changed the row shows it. A row the backend does
//     not hold yet (its create is still queued) cannot be seen by another device, so it is shown
//     and marked sent through the write path; so is every reminder while offline.
// A reminder is marked sent only once its notification was handed over; nothing is claimed while
// nothing could show it. Failures end the check silently.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "planning/reminders_store.h"
#include "planning/system_notifier.h"

namespace brindle::planning {

struct DeliveryOptions {
  std::chrono::milliseconds period{60'000};
  std::chrono::hours show_late_for{24};
  // True while something can show a notification (a page listens, a notification service runs).
  std::function<bool()> can_notify = [] { return true; };
};

class ReminderDelivery {
 public:
  ReminderDelivery(store::StoreContext& ctx, RemindersStore& store, SystemNotifier notify, DeliveryOptions options = {});
  ~ReminderDelivery();

  void start();
  void stop();
  bool running() const { return running_ != nullptr; }

  // One check; returns how many notifications it handed over. Never throws.
  boost::asio::awaitable<int> check();

  // "⏰ Rappel: <title>", "Échéance: <day> <month> à <hh:mm>" (local time) or "Une tâche
  // nécessite votre attention", tag "task-reminder-<task id>". A late reminder's body starts with
  // "En retard (prévu le <day> <month> à <hh:mm>)".
  static nlohmann::json notification_for(const nlohmann::json& task, std::optional<Moment> late_since = std::nullopt);

 private:
  boost::asio::awaitable<void> loop(std::shared_ptr<bool> running);
  // When a due reminder is taken: shown as it comes, shown marked late, or only marked sent.
  enum class Timing { kOnTime, kLate, kTooOld };
  boost::asio::awaitable<bool> deliver(const nlohmann::json& reminder, const nlohmann::json& task, Moment due, Timing timing);

  store::StoreContext& ctx_;
  RemindersStore& store_;
  SystemNotifier notify_;
  DeliveryOptions options_;
  std::shared_ptr<bool> running_;
  std::unique_ptr<boost::asio::steady_timer> timer_;
  bool checking_ = false;
};

}  // namespace brindle::planning
