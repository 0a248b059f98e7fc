/*
 * Keeps task counts that can be added and taken back. share_of reduces a task record to a
 * TaskShare, and apply adds or removes that share with sign +1 or -1, so a changed task is
 * recounted by removing its old share and applying its new one. Per-day counts live in maps that
 * hold only days with a nonzero count, and completion moments live in an ordered container. This
 * lets each view decide today, this week and the streaks only at the moment it is read.
 */
#include "insight/task_tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace brindle::insight {

namespace chr = std::chrono;

namespace {

// Indexed by month number minus one.
const char* const kShortMonths[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin",
                                    "juil.", "août", "sept.", "oct.", "nov.", "déc."};
// A task's priority is its index here: 0 low, 1 medium, 2 high.
const char* const kPriorities[] = {"low", "medium", "high"};

// floor(x + 0.5) rounds halves up: 2.5 gives 3 and -2.5 gives -2.
long long round_half_up(double x) { return static_cast<long long>(std::floor(x + 0.5)); }
// percent(1, 3) rounds 33.3 to 33 and percent(2, 3) gives 67; a zero whole gives 0 instead of
// dividing by zero.
long long percent(long long part, long long whole) { return whole == 0 ? 0 : round_half_up(100.0 * part / whole); }

// A missing or non-string field reads as empty text.
std::string text(const Json& r, const char* field) {
  auto it = r.find(field);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string day_text(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// The two-digit day, a space, then the month's short name.
std::string day_label(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u ", static_cast<unsigned>(ymd.day()));
  return buf + std::string(kShortMonths[static_cast<unsigned>(ymd.month()) - 1]);
}

// Adds `sign` to the day's count; a day brought back to zero leaves the map, so the keys are
// exactly the days that have something.
void bump(std::map<chr::sys_days, std::int64_t>& per_day, chr::sys_days day, int sign) {
  // operator[] creates an absent day at zero, so a first +1 gives 1.
  auto& n = per_day[day];
  n += sign;
  if (n == 0) per_day.erase(day);
}

std::int64_t count_on(const std::map<chr::sys_days, std::int64_t>& per_day, chr::sys_days day) {
  auto it = per_day.find(day);
  return it == per_day.end() ? 0 : it->second;
}

}  // namespace

// Accepts ISO 8601 text or an integer count of milliseconds; any other type reads as absent.
std::optional<Moment> moment_field(const Json& r, const char* field) {
  auto it = r.find(field);
  if (it == r.end()) return std::nullopt;
  if (it->is_string()) return parse_iso8601(it->get<std::string>());
  if (it->is_number_integer()) return Moment(chr::milliseconds(it->get<std::int64_t>()));
  return std::nullopt;
}

TaskShare share_of(const Json& t) {
  TaskShare s;
  const std::string status = text(t, "status");
  s.status = status == "done"          ? TaskShare::Status::kDone
             : status == "in-progress" ? TaskShare::Status::kInProgress
                                       : TaskShare::Status::kTodo;
  const std::string priority = text(t, "priority");
  // Priority keeps TaskShare's default unless the text matches one of the three names exactly.
  for (std::int8_t i = 0; i < 3; ++i)
    if (priority == kPriorities[i]) s.priority = i;
  auto ai = t.find("ai_generated");
  s.ai_generated = ai != t.end() && ai->is_boolean() && ai->get<bool>();
  s.created = moment_field(t, "created_at");
  s.completed = moment_field(t, "completed_at");
  s.due = moment_field(t, "due_date");
  return s;
}

TaskTally::TaskTally(TimeZone zone) : zone_(std::move(zone)) {}

TaskTally::TaskTally(const std::vector<Json>& tasks, TimeZone zone) : zone_(std::move(zone)) {
  for (const auto& t : tasks) apply(share_of(t), +1);
}

TaskTally::Day TaskTally::day_of(Moment m) const { return Day{zone_.local_day(m)}; }

// Every counter moves by sign, so applying a share with -1 undoes applying the same share with +1.
void TaskTally::apply(const TaskShare& s, int sign) {
  const bool done = s.status == TaskShare::Status::kDone;
  total_ += sign;
  if (done) done_ += sign;
  else if (s.status == TaskShare::Status::kInProgress) in_progress_ += sign;
  else todo_ += sign;
  // Open tasks are grouped by shown_priority() for the dashboard rows, while by_priority_ below
  // counts only tasks whose priority index is not negative.
  if (!done) open_by_shown_priority_[static_cast<std::size_t>(s.shown_priority())] += sign;
  if (s.priority >= 0) {
    by_priority_[static_cast<std::size_t>(s.priority)] += sign;
    if (done) done_by_priority_[static_cast<std::size_t>(s.priority)] += sign;
  }
  if (s.ai_generated) {
    ai_ += sign;
    if (done) ai_done_ += sign;
  }
  // Created and completed days count every task that has the moment, whatever its status;
  // done_per_day_ counts only done tasks and drives the streaks.
  if (s.created) bump(created_per_day_, day_of(*s.created), sign);
  if (s.completed) {
    const Day day = day_of(*s.completed);
    bump(completed_per_day_, day, sign);
    if (done) {
      bump(done_per_day_, day, sign);
      // Removal erases the one element find returns, not every equal moment.
      if (sign > 0) done_moments_.insert(*s.completed);
      else if (auto it = done_moments_.find(*s.completed); it != done_moments_.end()) done_moments_.erase(it);
      if (s.created) {
        // Completion time is summed in milliseconds only for done tasks with both moments; timed_
        // is the divisor for the average.
        timed_ += sign;
        timed_ms_ += sign * (*s.completed - *s.created).count();
      }
    }
  }
}

// Completions on last, the day before and the day before that, with none on the fourth day back,
// give 3; none on last gives 0.
int TaskTally::run_ending(Day last) const {
  int run = 0;
  while (done_per_day_.count(last - chr::days(run))) ++run;
  return run;
}

Json TaskTally::dashboard_cards(Moment now) const {
  const Day today = day_of(now);
  // Monday-to-Sunday: on a Sunday the week began six days before.
  const Day monday = today - chr::days((chr::weekday{today}.c_encoding() + 6) % 7);
  // Midnight of that Monday in the zone; lower_bound finds the first completion from that instant
  // on.
  const Moment week_start = zone_.instant_of(chr::year_month_day{monday}, chr::seconds(0));
  const auto this_week = static_cast<std::int64_t>(
      std::distance(done_moments_.lower_bound(week_start), done_moments_.end()));
  const std::int64_t open = todo_ + in_progress_;
  Json rows = Json::array();
  // Rows go high, medium, then low, each as a share of the open tasks.
  for (std::size_t p : {2u, 1u, 0u})
    rows.push_back({{"priority", kPriorities[p]},
                    {"count", open_by_shown_priority_[p]},
                    {"percent", percent(open_by_shown_priority_[p], open)}});
  // With no completion today this card shows 0; past 7 days, segments stay at 7 and more holds the
  // rest, so 10 days gives 7 and 3.
  const int streak = run_ending(today);
  return {{"activeTasks", {{"total", open}, {"todo", todo_}, {"inProgress", in_progress_}}},
          {"completed", {{"thisWeek", this_week}, {"share", percent(this_week, done_)}, {"total", done_}}},
          {"streak", {{"days", streak}, {"segments", std::min(streak, 7)}, {"more", std::max(streak - 7, 0)}}},
          {"priorities", {{"total", open}, {"rows", std::move(rows)}}}};
}

Json TaskTally::streaks(Moment now) const {
  int longest = 0, run = 0;
  std::optional<Day> previous;
  // Days are visited in order: a day right after the previous one extends the run, and a gap
  // restarts it at 1, so days 1, 2 and 4 give the runs 1, 2, 1 and a longest of 2.
  for (const auto& [d, n] : done_per_day_) {
    run = previous && d == *previous + chr::days(1) ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = d;
  }
  const Day today = day_of(now);
  // Unlike the dashboard card, the current streak survives a day with no completion yet: it then
  // ends yesterday.
  const int current = done_per_day_.count(today) ? run_ending(today) : run_ending(today - chr::days(1));
  return {{"currentStreak", current}, {"longestStreak", longest}};
}

Json TaskTally::productivity_metrics(Moment now) const {
  const Day today = day_of(now);
  // Average hours per timed task: 5,400,000 ms over 2 tasks is 0.75 h, which the rounding below
  // shows as 0.8.
  const double hours = timed_ == 0 ? 0.0 : static_cast<double>(timed_ms_) / 3'600'000.0 / static_cast<double>(timed_);
  const Json s = streaks(now);
  return {{"totalTasks", total_},
          {"completedTasks", done_},
          {"inProgressTasks", in_progress_},
          {"completionRate", percent(done_, total_)},
          {"averageCompletionTime", timed_ == 0 ? 0.0 : static_cast<double>(round_half_up(hours * 10)) / 10},
          {"tasksCreatedToday", count_on(created_per_day_, today)},
          {"tasksCompletedToday", count_on(done_per_day_, today)},
          {"currentStreak", s["currentStreak"]},
          {"longestStreak", s["longestStreak"]}};
}

Json TaskTally::daily_stats(int days, Moment now) const {
  const Day today = day_of(now);
  // With 7 days, the range runs from six days before today through today, oldest first.
  const Day first = today - chr::days(days - 1);
  Json out = Json::array();
  for (int i = 0; i < days; ++i) {
    const Day d = first + chr::days(i);
    out.push_back({{"date", day_text(d)},
                   {"label", day_label(d)},
                   {"created", count_on(created_per_day_, d)},
                   {"completed", count_on(completed_per_day_, d)}});
  }
  return out;
}

// One row per priority from low to high; tasks without a matched priority appear in no row.
Json TaskTally::priority_distribution() const {
  Json out = Json::array();
  for (std::size_t p = 0; p < 3; ++p)
    out.push_back({{"priority", kPriorities[p]},
                   {"count", by_priority_[p]},
                   {"completed", done_by_priority_[p]},
                   {"completionRate", percent(done_by_priority_[p], by_priority_[p])}});
  return out;
}

Json TaskTally::ai_usage() const {
  // Manual counts are the total minus the AI ones, so a task whose ai_generated is absent or false
  // counts as manual.
  const std::int64_t manual = total_ - ai_, manual_done = done_ - ai_done_;
  return {{"totalAITasks", ai_},
          {"aiTasksCompleted", ai_done_},
          {"manualTasks", manual},
          {"manualTasksCompleted", manual_done},
          {"aiCompletionRate", percent(ai_done_, ai_)},
          {"manualCompletionRate", percent(manual_done, manual)}};
}

}  // namespace brindle::insight
