// TaskTally: the counts every dashboard and analytics figure is drawn from, for one user's live
// tasks in one zone. Each task contributes a small TaskShare (its status, priority, the moments
// that matter); the tally adds or takes away one share at a time, so it can be kept up to date as
// tasks are written (see MaintainedFigures) as well as built from a list in one go. Days are the
// zone's calendar days, bucketed when the share is added; everything that depends on "now"
// (today, this week, the streak, overdue) is decided when a figure is read, so a tally stays
// right as time passes without any write. Not thread-safe; core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "planning/recurrence.h"
#include "store/moment.h"

namespace brindle::insight {

using Json = nlohmann::json;
using planning::TimeZone;

// A moment field: ISO 8601 text or integer milliseconds; nullopt when absent or unreadable.
std::optional<Moment> moment_field(const Json& record, const char* field);

// What one task brings to the figures.
struct TaskShare {
  enum class Status : std::uint8_t { kTodo, kInProgress, kDone };  // any other status reads as todo
  Status status = Status::kTodo;
  // The exact stored priority (0 low, 1 medium, 2 high), -1 for none or another value: the
  // priority distribution counts only the three names.
  std::int8_t priority = -1;
  bool ai_generated = false;
  std::optional<Moment> created, completed, due;

  // The priority as the dashboard shows it: a task without one reads as medium, the form's default.
  int shown_priority() const { return priority < 0 ? 1 : priority; }
  bool operator==(const TaskShare&) const = default;
};

TaskShare share_of(const Json& task);

class TaskTally {
 public:
  explicit TaskTally(TimeZone zone);
  // A tally of `tasks` (every one counted: the caller hands over live tasks only).
  TaskTally(const std::vector<Json>& tasks, TimeZone zone);

  const TimeZone& zone() const { return zone_; }
  // Counts the share (sign +1) or takes it back (-1, a share added before).
  void apply(const TaskShare& share, int sign);

  // The figures; `now` decides today, this week and the streak.
  // Dashboard cards: {activeTasks, completed, streak, priorities} (see dashboard.h).
  Json dashboard_cards(Moment now) const;
  Json productivity_metrics(Moment now) const;
  Json streaks(Moment now) const;
  Json daily_stats(int days, Moment now) const;
  Json priority_distribution() const;
  Json ai_usage() const;

 private:
  using Day = std::chrono::sys_days;
  Day day_of(Moment m) const;
  // The run of consecutive completion days that ends on `last`; 0 when nothing was done that day.
  int run_ending(Day last) const;

  TimeZone zone_;
  std::int64_t total_ = 0, todo_ = 0, in_progress_ = 0, done_ = 0;
  std::array<std::int64_t, 3> open_by_shown_priority_{};  // tasks not done, by shown priority
  std::array<std::int64_t, 3> by_priority_{}, done_by_priority_{};
  std::int64_t ai_ = 0, ai_done_ = 0;
  // Done tasks with both moments: how many, and their creation-to-completion time summed in whole
  // milliseconds (exact, so taking a share back leaves no rounding behind).
  std::int64_t timed_ = 0, timed_ms_ = 0;
  std::map<Day, std::int64_t> created_per_day_;    // every task with a created_at
  std::map<Day, std::int64_t> completed_per_day_;  // every task with a completed_at, whatever its status
  std::map<Day, std::int64_t> done_per_day_;       // done tasks with a completed_at: streaks, today
  std::multiset<Moment> done_moments_;             // the same tasks' completion moments: this week
};

}  // namespace brindle::insight
