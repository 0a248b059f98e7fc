// The stores fixture with the reminders and Pomodoro stores on a clock the test moves, and a
// notifier that records what it was handed.
#pragma once

#include "app/manual_sync.h"
#include "planning/pomodoro_store.h"
#include "planning/reminder_delivery.h"
#include "planning/reminders_store.h"
#include "planning/stores_fixture.h"

namespace brindle::stores_testing {

using namespace std::chrono_literals;

class PlanningTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    now_ = from_epoch_ms(1'773'565'200'000);  // 2026-03-15T09:00:00.000Z
    ctx_->now = [this] { return now_; };
    reminders_ = std::make_unique<planning::RemindersStore>(*ctx_);
    planning::DeliveryOptions d;
    d.can_notify = [this] { return can_notify_; };
    delivery_ = std::make_unique<planning::ReminderDelivery>(*ctx_, *reminders_, notifier(), d);
    pomodoro_ = make_pomodoro();
    sync_ = std::make_unique<app::ManualSync>(*ctx_, *folders_, *notes_, *tasks_, *tags_);
  }
  void TearDown() override {
    pomodoro_.reset();
    delivery_.reset();
  }

  planning::SystemNotifier notifier() {
    return [this](const Json& n) {
      if (!can_notify_) return false;
      shown_.push_back(n);
      return true;
    };
  }
  std::unique_ptr<planning::PomodoroStore> make_pomodoro() {
    planning::PomodoroOptions o;
    o.recheck = 1ms;
    o.emit_one = [this](const std::string& e, const Json& p) {
      one_page_events_.emplace_back(e, p);
      return true;
    };
    return std::make_unique<planning::PomodoroStore>(*ctx_, *settings_, notifier(), o);
  }

  // Moves the clock and lets the timer see it: when a phase is counting, until the timer has
  // woken twice after the move (the second wake reads the clock after the first one's work).
  void advance(std::chrono::milliseconds by) {
    now_ += by;
    io_.restart();
    if (!pomodoro_->counting()) {
      io_.poll();
      return;
    }
    const auto seen = pomodoro_->wakes();
    ASSERT_TRUE(pump_until(io_, [&] { return !pomodoro_->counting() || pomodoro_->wakes() >= seen + 2; }));
  }
  void settle_planning() {
    ASSERT_TRUE(pump_until(io_, [this] {
      return reminders_->pending_background() == 0 && pomodoro_->pending_background() == 0;
    }));
  }
  std::string iso_in(std::chrono::milliseconds from_now) const { return format_iso8601(now_ + from_now); }

  Moment now_;
  bool can_notify_ = true;
  std::vector<Json> shown_;
  std::vector<std::pair<std::string, Json>> one_page_events_;
  std::unique_ptr<planning::RemindersStore> reminders_;
  std::unique_ptr<planning::ReminderDelivery> delivery_;
  std::unique_ptr<planning::PomodoroStore> pomodoro_;
  std::unique_ptr<app::ManualSync> sync_;
};

}  // namespace brindle::stores_testing
