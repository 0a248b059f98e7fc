// The figures of the dashboard and of the analytics page, computed from one user's records. Pure
// functions: the caller hands over that user's live records only (the device database holds every
// user who signed in there), the current moment and the user's zone. Every "day" — today, this
// week, a streak, a per-day count — is a calendar day of that zone, never a UTC date, so a task
// finished at 23:30 in Paris counts on the day the user saw it. Percentages are whole numbers
// rounded half up.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "insight/task_tally.h"
#include "planning/recurrence.h"
#include "store/moment.h"

namespace brindle::insight {

using Json = nlohmann::json;
using planning::TimeZone;

struct DashboardInput {
  std::vector<Json> tasks;      // the user's tasks whose deleted_at is empty
  std::vector<Json> notes;      // the user's notes whose deleted_at is empty
  std::vector<Json> reminders;  // the user's reminders neither sent nor dismissed, due in the coming day
  Json pomodoro_today = nullptr;  // {totalSessions, totalMinutes}, null when unknown
};

// The dashboard's view model:
//   activeTasks {total, todo, inProgress}
//   completed   {thisWeek, share, total}   this Monday-00:00 week; share of every done task
//   streak      {days, segments, more}     consecutive local days ending today with a completion
//   priorities  {total, rows: [{priority, count, percent}] high, medium, low} over tasks not done
//   recentNotes [{id, title, preview}]     the three latest by updated_at
//   upcoming    [{id, title, due_date, day: "today"|"tomorrow"|"past"|"later", overdue}] three
//               earliest due, not done
//   reminders   [{id, task_id, task_title, reminder_time}] earliest first
//   pomodoro    {sessions, minutes} work sessions completed today
//   notesCount
Json dashboard_view(const DashboardInput& input, Moment now, const TimeZone& zone);

// The dashboard from figures already counted: `upcoming` holds the (at most three) tasks not done
// with a due date, earliest first; `recent` the (at most three) latest notes, latest first.
struct DashboardParts {
  const TaskTally& tally;
  std::vector<Json> upcoming;
  std::vector<Json> recent;
  std::size_t notes_count = 0;
  std::vector<Json> reminders;
  Json pomodoro_today = nullptr;
};
Json dashboard_view(const DashboardParts& parts, Moment now);

// The orders of the two lists, shared by whoever selects them: earliest due first, latest update
// first (a note without updated_at counts as the oldest), ties by id.
using OrderKey = std::pair<Moment, std::string>;
std::optional<OrderKey> due_key(const Json& task);  // none for a task done or without a due date
OrderKey updated_key(const Json& note);

// The analytics page's view model: {metrics, daily, priorities, aiUsage, insights} (see below).
Json analytics_view(const std::vector<Json>& tasks, Moment now, const TimeZone& zone);
Json analytics_view(const TaskTally& tally, Moment now);

// {totalTasks, completedTasks, inProgressTasks, completionRate, averageCompletionTime (hours, one
// decimal), tasksCreatedToday, tasksCompletedToday, currentStreak, longestStreak}
Json productivity_metrics(const std::vector<Json>& tasks, Moment now, const TimeZone& zone);
// {currentStreak, longestStreak}: the current run ends today or, nothing done yet today, yesterday.
Json calculate_streaks(const std::vector<Json>& tasks, Moment now, const TimeZone& zone);
// One entry per local day of the `days` ending today, oldest first: {date "YYYY-MM-DD", label
// ("05 janv."), created, completed}.
Json daily_stats(const std::vector<Json>& tasks, int days, Moment now, const TimeZone& zone);
// low, medium, high: {priority, count, completed, completionRate}
Json priority_distribution(const std::vector<Json>& tasks);
// {totalAITasks, aiTasksCompleted, manualTasks, manualTasksCompleted, aiCompletionRate, manualCompletionRate}
Json ai_usage_stats(const std::vector<Json>& tasks);
// The recommendation texts, in their fixed order.
Json insights(const Json& metrics, const Json& priorities);

// The AI usage card from an /api/ai/stats answer (missing fields take their defaults):
// {tokensUsed, cacheHits, dailyUsed, dailyLimit, cost (euros), share (percent of the 100-euro
// budget, at most 100 for the bar), level: "low" (< 50) | "medium" (< 80) | "high"}
Json ai_stats_view(const Json& answer);

}  // namespace brindle::insight
