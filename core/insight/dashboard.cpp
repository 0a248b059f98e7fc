#include "insight/dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace brindle::insight {

namespace chr = std::chrono;

namespace {

const char* const kShortMonths[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin",
                                    "juil.", "août", "sept.", "oct.", "nov.", "déc."};

long long round_half_up(double x) { return static_cast<long long>(std::floor(x + 0.5)); }
long long percent(long long part, long long whole) { return whole == 0 ? 0 : round_half_up(100.0 * part / whole); }

std::string text(const Json& r, const char* field) {
  auto it = r.find(field);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<Moment> moment(const Json& r, const char* field) {
  auto it = r.find(field);
  if (it == r.end()) return std::nullopt;
  if (it->is_string()) return parse_iso8601(it->get<std::string>());
  if (it->is_number_integer()) return Moment(chr::milliseconds(it->get<std::int64_t>()));
  return std::nullopt;
}

bool is_done(const Json& t) { return text(t, "status") == "done"; }

// The task's priority as shown; a task without one reads as medium, the form's default.
std::string priority_of(const Json& t) {
  std::string p = text(t, "priority");
  return p == "low" || p == "high" ? p : "medium";
}

chr::sys_days day_of(const TimeZone& zone, Moment m) { return chr::sys_days{zone.local_day(m)}; }
Moment midnight(const TimeZone& zone, chr::sys_days d) { return zone.instant_of(chr::year_month_day{d}, chr::seconds(0)); }

std::string day_text(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

std::string day_label(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u ", static_cast<unsigned>(ymd.day()));
  return buf + std::string(kShortMonths[static_cast<unsigned>(ymd.month()) - 1]);
}

// The distinct local days on which a done task was completed, ascending.
std::set<chr::sys_days> completion_days(const std::vector<Json>& tasks, const TimeZone& zone) {
  std::set<chr::sys_days> days;
  for (const auto& t : tasks)
    if (is_done(t))
      if (auto at = moment(t, "completed_at")) days.insert(day_of(zone, *at));
  return days;
}

// The run of consecutive days in `days` that ends on `last`; 0 when `last` is not one of them.
int run_ending(const std::set<chr::sys_days>& days, chr::sys_days last) {
  int run = 0;
  while (days.count(last - chr::days(run))) ++run;
  return run;
}

// Markdown marks (#, *, `, -) taken out, white space trimmed, cut to 50 characters (not bytes).
std::string preview_of(const std::string& content) {
  std::string plain;
  for (char c : content)
    if (c != '#' && c != '*' && c != '`' && c != '-') plain += c;
  const auto first = plain.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  plain = plain.substr(first, plain.find_last_not_of(" \t\r\n\f\v") - first + 1);
  std::size_t chars = 0, i = 0;
  for (; i < plain.size(); ++i) {
    if ((static_cast<unsigned char>(plain[i]) & 0xC0) == 0x80) continue;
    if (chars == 50) break;
    ++chars;
  }
  return i < plain.size() ? plain.substr(0, i) + "..." : plain;
}

Json recent_notes(std::vector<Json> notes) {
  auto updated = [](const Json& n) { return moment(n, "updated_at").value_or(Moment{}); };
  const std::size_t n = std::min<std::size_t>(3, notes.size());
  std::partial_sort(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(n), notes.end(),
                    [&](const Json& a, const Json& b) { return updated(a) > updated(b); });
  Json out = Json::array();
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({{"id", text(notes[i], "id")},
                   {"title", text(notes[i], "title")},
                   {"preview", preview_of(text(notes[i], "content"))},
                   {"updated_at", text(notes[i], "updated_at")}});
  return out;
}

Json upcoming_tasks(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  std::vector<std::pair<Moment, const Json*>> due;
  for (const auto& t : tasks)
    if (!is_done(t))
      if (auto at = moment(t, "due_date")) due.emplace_back(*at, &t);
  const std::size_t n = std::min<std::size_t>(3, due.size());
  std::partial_sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(n), due.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  const chr::sys_days today = day_of(zone, now);
  Json out = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [at, t] = due[i];
    const chr::sys_days day = day_of(zone, at);
    const char* when = day == today ? "today" : day == today + chr::days(1) ? "tomorrow" : at < now ? "past" : "later";
    out.push_back({{"id", text(*t, "id")},
                   {"title", text(*t, "title")},
                   {"due_date", format_iso8601(at)},
                   {"day", when},
                   {"overdue", at < now}});
  }
  return out;
}

Json reminder_rows(const std::vector<Json>& reminders) {
  std::vector<const Json*> sorted;
  for (const auto& r : reminders) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
    return moment(*a, "reminder_time").value_or(Moment{}) < moment(*b, "reminder_time").value_or(Moment{});
  });
  Json out = Json::array();
  for (const Json* r : sorted)
    out.push_back({{"id", text(*r, "id")},
                   {"task_id", text(*r, "task_id")},
                   {"task_title", text(*r, "task_title")},
                   {"reminder_time", text(*r, "reminder_time")}});
  return out;
}

}  // namespace

Json dashboard_view(const DashboardInput& in, Moment now, const TimeZone& zone) {
  long long todo = 0, in_progress = 0, done = 0, done_this_week = 0;
  const chr::sys_days today = day_of(zone, now);
  // Monday-to-Sunday: on a Sunday the week began six days before.
  const chr::sys_days monday = today - chr::days((chr::weekday{today}.c_encoding() + 6) % 7);
  const Moment week_start = midnight(zone, monday);
  std::map<std::string, long long> open_by_priority{{"high", 0}, {"medium", 0}, {"low", 0}};
  for (const auto& t : in.tasks) {
    const std::string status = text(t, "status");
    if (status == "done") {
      ++done;
      if (auto at = moment(t, "completed_at"); at && *at >= week_start) ++done_this_week;
      continue;
    }
    if (status == "in-progress") ++in_progress;
    else ++todo;
    ++open_by_priority[priority_of(t)];
  }
  const long long open = todo + in_progress;
  Json rows = Json::array();
  for (const char* p : {"high", "medium", "low"})
    rows.push_back({{"priority", p}, {"count", open_by_priority[p]}, {"percent", percent(open_by_priority[p], open)}});

  const int streak = run_ending(completion_days(in.tasks, zone), today);
  Json pomodoro = {{"sessions", 0}, {"minutes", 0}};
  if (in.pomodoro_today.is_object())
    pomodoro = {{"sessions", in.pomodoro_today.value("totalSessions", 0)},
                {"minutes", in.pomodoro_today.value("totalMinutes", 0)}};

  return {{"activeTasks", {{"total", open}, {"todo", todo}, {"inProgress", in_progress}}},
          {"completed", {{"thisWeek", done_this_week}, {"share", percent(done_this_week, done)}, {"total", done}}},
          {"streak", {{"days", streak}, {"segments", std::min(streak, 7)}, {"more", std::max(streak - 7, 0)}}},
          {"priorities", {{"total", open}, {"rows", std::move(rows)}}},
          {"recentNotes", recent_notes(in.notes)},
          {"upcoming", upcoming_tasks(in.tasks, now, zone)},
          {"reminders", reminder_rows(in.reminders)},
          {"pomodoro", std::move(pomodoro)},
          {"notesCount", in.notes.size()}};
}

Json calculate_streaks(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  const auto days = completion_days(tasks, zone);
  int longest = 0, run = 0;
  std::optional<chr::sys_days> previous;
  for (const auto d : days) {
    run = previous && d == *previous + chr::days(1) ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = d;
  }
  const chr::sys_days today = day_of(zone, now);
  const int current = days.count(today) ? run_ending(days, today) : run_ending(days, today - chr::days(1));
  return {{"currentStreak", current}, {"longestStreak", longest}};
}

Json productivity_metrics(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  long long total = 0, completed = 0, in_progress = 0, created_today = 0, completed_today = 0, timed = 0;
  double hours = 0;
  const chr::sys_days today = day_of(zone, now);
  for (const auto& t : tasks) {
    ++total;
    const auto created = moment(t, "created_at");
    if (created && day_of(zone, *created) == today) ++created_today;
    if (text(t, "status") == "in-progress") ++in_progress;
    if (!is_done(t)) continue;
    ++completed;
    const auto finished = moment(t, "completed_at");
    if (!finished) continue;
    if (day_of(zone, *finished) == today) ++completed_today;
    if (created) {
      hours += chr::duration<double, std::ratio<3600>>(*finished - *created).count();
      ++timed;
    }
  }
  const auto streaks = calculate_streaks(tasks, now, zone);
  return {{"totalTasks", total},
          {"completedTasks", completed},
          {"inProgressTasks", in_progress},
          {"completionRate", percent(completed, total)},
          {"averageCompletionTime", timed == 0 ? 0.0 : static_cast<double>(round_half_up(hours / timed * 10)) / 10},
          {"tasksCreatedToday", created_today},
          {"tasksCompletedToday", completed_today},
          {"currentStreak", streaks["currentStreak"]},
          {"longestStreak", streaks["longestStreak"]}};
}

Json daily_stats(const std::vector<Json>& tasks, int days, Moment now, const TimeZone& zone) {
  const chr::sys_days today = day_of(zone, now);
  const chr::sys_days first = today - chr::days(days - 1);
  std::vector<long long> created(static_cast<std::size_t>(days), 0), completed(static_cast<std::size_t>(days), 0);
  auto count = [&](std::vector<long long>& into, std::optional<Moment> at) {
    if (!at) return;
    const auto d = day_of(zone, *at);
    if (d >= first && d <= today) ++into[static_cast<std::size_t>((d - first).count())];
  };
  for (const auto& t : tasks) {
    count(created, moment(t, "created_at"));
    count(completed, moment(t, "completed_at"));
  }
  Json out = Json::array();
  for (int i = 0; i < days; ++i) {
    const chr::sys_days d = first + chr::days(i);
    out.push_back({{"date", day_text(d)},
                   {"label", day_label(d)},
                   {"created", created[static_cast<std::size_t>(i)]},
                   {"completed", completed[static_cast<std::size_t>(i)]}});
  }
  return out;
}

Json priority_distribution(const std::vector<Json>& tasks) {
  Json out = Json::array();
  for (const char* p : {"low", "medium", "high"}) {
    long long count = 0, completed = 0;
    for (const auto& t : tasks)
      if (text(t, "priority") == p) {
        ++count;
        if (is_done(t)) ++completed;
      }
    out.push_back({{"priority", p}, {"count", count}, {"completed", completed}, {"completionRate", percent(completed, count)}});
  }
  return out;
}

Json ai_usage_stats(const std::vector<Json>& tasks) {
  long long ai = 0, ai_done = 0, manual = 0, manual_done = 0;
  for (const auto& t : tasks) {
    const bool generated = t.contains("ai_generated") && t["ai_generated"].is_boolean() && t["ai_generated"].get<bool>();
    (generated ? ai : manual) += 1;
    if (is_done(t)) (generated ? ai_done : manual_done) += 1;
  }
  return {{"totalAITasks", ai},
          {"aiTasksCompleted", ai_done},
          {"manualTasks", manual},
          {"manualTasksCompleted", manual_done},
          {"aiCompletionRate", percent(ai_done, ai)},
          {"manualCompletionRate", percent(manual_done, manual)}};
}

Json insights(const Json& metrics, const Json& priorities) {
  Json out = Json::array();
  const long long rate = metrics.value("completionRate", 0LL);
  if (rate < 50)
    out.push_back("💡 Votre taux de complétion est faible. Essayez de créer des tâches plus petites et réalisables.");
  else if (rate > 80)
    out.push_back("🎉 Excellent taux de complétion ! Vous êtes très productif.");
  const long long streak = metrics.value("currentStreak", 0LL);
  if (streak == 0)
    out.push_back("🔥 Complétez une tâche aujourd'hui pour démarrer une série !");
  else if (streak >= 7)
    out.push_back("🔥 Série de " + std::to_string(streak) + " jours ! Continuez comme ça !");
  for (const auto& p : priorities)
    if (p.value("priority", "") == "high" && p.value("count", 0LL) > 0 && p.value("completionRate", 0LL) < 50)
      out.push_back("⚠️ Vos tâches haute priorité ne sont pas complétées. Concentrez-vous sur celles-ci en premier.");
  if (metrics.value("averageCompletionTime", 0.0) > 72)
    out.push_back("⏰ Vos tâches prennent en moyenne plus de 3 jours. Décomposez-les en sous-tâches.");
  if (metrics.value("inProgressTasks", 0LL) > 5)
    out.push_back(
        "📋 Vous avez beaucoup de tâches en cours. Finissez-en quelques-unes avant d'en commencer de nouvelles.");
  return out;
}

Json analytics_view(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  Json metrics = productivity_metrics(tasks, now, zone);
  Json priorities = priority_distribution(tasks);
  Json tips = insights(metrics, priorities);
  return {{"metrics", std::move(metrics)},
          {"daily", daily_stats(tasks, 30, now, zone)},
          {"priorities", std::move(priorities)},
          {"aiUsage", ai_usage_stats(tasks)},
          {"insights", std::move(tips)}};
}

Json ai_stats_view(const Json& answer) {
  auto number = [](const Json& obj, const char* field, double fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(field);
    return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
  };
  const Json limits = answer.is_object() && answer.contains("rateLimitStats") ? answer["rateLimitStats"] : Json();
  const double tokens = number(answer, "tokensUsed", 0);
  const double cost = tokens / 1000 * 0.01;
  return {{"tokensUsed", static_cast<long long>(tokens)},
          {"cacheHits", static_cast<long long>(number(answer, "cacheHits", 0))},
          {"dailyUsed", static_cast<long long>(number(limits, "dailyUsed", 0))},
          {"dailyLimit", static_cast<long long>(number(limits, "dailyLimit", 20))},
          {"cost", cost},
          {"share", std::min(cost, 100.0)},
          {"level", cost < 50 ? "low" : cost < 80 ? "medium" : "high"}};
}

}  // namespace brindle::insight
