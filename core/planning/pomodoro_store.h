// PomodoroStore (usePomodoroStore): the Pomodoro timer and the recorded work sessions. The timer
// lives in the core, so it keeps counting while the user moves between pages or reloads one; it
// starts idle with the process (only the settings, stored under "pomodoro_settings", outlive it).
// Core thread only.
//
// Phases: work, short break, long break; `paused` keeps the phase it paused (a paused break
// resumes as that break), and `idle`. The remaining time is counted against a deadline on the
// context's clock, so a slow or suspended machine never stretches a phase; one repeating timer
// at a time wakes at each whole second to publish it.
//
// When a phase runs out: the end notification (when notifications are on), the event
// "pomodoro:phaseEnd" {phase, sound, vibrate} to one open page (sound and vibration are the
// page's), a completed session for a work phase, then skip(). Stopping a work phase (running or
// paused) before its end records an interrupted session with the minutes begun.
//
// Sessions are written with their "pomodoro_session" queue entry in one local transaction, then
// sent in the background; replay_sessions() sends what is still queued. Recording needs a
// signed-in user (without one nothing is recorded) and never fails the timer.
//
// A phase belongs to the user signed in when it began. When that user signs out or another one
// signs in, the timer stops (as stop() does, so a work phase begun is recorded as interrupted, for
// the user who ran it), the cycle starts again and the new user's state is published. Such a
// session stays queued until its user's next "Sync": the backend only takes it from them.
//
// State, on "store:pomodoro": list = the user's latest 100 sessions, newest first; extras status,
// pausedPhase, timeRemaining, phaseLength, progress, currentTaskId, sessionsCompleted, settings,
// isFocusMode. Each second is a "status" event; a recorded session an "upsert".
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/store_context.h"
#include "planning/pomodoro_settings.h"
#include "planning/recurrence.h"
#include "planning/system_notifier.h"
#include "store/settings.h"

namespace brindle::planning {

using Json = nlohmann::json;

struct PomodoroOptions {
  // The longest the timer sleeps before it reads the clock again; tests that move the clock by
  // hand set a few milliseconds.
  std::chrono::milliseconds recheck{1000};
  // Delivers an event to one page listening to it; false when none listens.
  std::function<bool(const std::string& event, const nlohmann::json& payload)> emit_one;
};

class PomodoroStore {
 public:
  PomodoroStore(store::StoreContext& ctx, store::Settings& settings, SystemNotifier notify, PomodoroOptions options = {});
  ~PomodoroStore();

  Json state();

  void start_work(std::optional<std::string> task_id = {});
  // "short" or "long"; anything else throws brindle::Error("invalid_input").
  void start_break(const std::string& kind);
  void pause();
  void resume();
  void stop();
  void skip();
  // stop(), and the cycle starts again (the next long break is four work phases away).
  void reset();
  // Reads the clock: publishes the remaining seconds, and ends the phase at zero.
  void tick();
  // Merges and stores the changes (PomodoroSettings::merged); throws on a bad change, which then
  // changes nothing.
  void update_settings(const Json& changes);
  void set_focus_mode(bool focus);

  // The user's latest local sessions by completed_at, newest first; [] without a user.
  std::vector<Json> get_sessions(std::size_t limit = 50);
  // {totalSessions, totalMinutes} of the user's work sessions completed since local midnight in
  // `zone`; zeros on any failure.
  Json get_today_stats(const TimeZone& zone);
  // The statistics page's view model over the latest 100 sessions (see pomodoro_stats.h).
  Json statistics(const TimeZone& zone);
  // Replays the queued "pomodoro_session" entries. Never throws.
  boost::asio::awaitable<store::ReplayReport> replay_sessions();

  const std::string& status() const { return status_; }
  int time_remaining() const { return remaining_; }
  int sessions_completed() const { return sessions_completed_; }
  const PomodoroSettings& settings() const { return settings_; }
  int pending_background() const { return background_; }
  // Whether a phase is counting, and how many times the timer has woken (tests wait on these).
  bool counting() const { return deadline_.has_value(); }
  std::uint64_t wakes() const { return wakes_; }

 private:
  void begin(const std::string& phase, int seconds, std::optional<std::string> task);
  void start_timer();
  void stop_timer();
  boost::asio::awaitable<void> run_timer(std::uint64_t generation, std::shared_ptr<boost::asio::steady_timer> timer);
  int remaining_now() const;
  void phase_ended();
  void record_session(bool interrupted);
  boost::asio::awaitable<void> send_session(Json record);
  int phase_seconds(const std::string& phase) const;
  Json extras() const;
  void publish_status();
  std::string current_user() const;
  // The signed-in user went or changed.
  void session_ended();

  store::StoreContext& ctx_;
  store::Settings& stored_;
  SystemNotifier notify_;
  PomodoroOptions options_;
  PomodoroSettings settings_;

  std::string status_ = "idle";      // idle, work, shortBreak, longBreak, paused
  std::string paused_phase_;         // the phase `paused` holds
  int remaining_ = 0;                // whole seconds
  int phase_length_ = 0;             // seconds of the running or paused phase
  std::optional<Moment> deadline_;   // while a phase runs
  std::optional<std::string> task_;
  std::string owner_;                // the user signed in when the phase began
  int sessions_completed_ = 0;
  bool focus_ = false;

  std::uint64_t generation_ = 0;     // the one running timer; a new phase outdates the old one
  std::shared_ptr<boost::asio::steady_timer> timer_;
  int background_ = 0;
  std::uint64_t wakes_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::planning
