/*
 * Builds the JSON for the dashboard and analytics views from task, note, reminder and pomodoro
 * records. A TaskTally built over the tasks and a time zone supplies the counts, streaks and
 * per-day figures, and this code adds its own row lists. dashboard_view picks the three most
 * recently updated notes and the three earliest-due open tasks, then assembles the parts.
 * analytics_view combines the tally's metrics with insight messages chosen from fixed thresholds.
 */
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

std::string text(const Json& r, const char* field) {
  auto it = r.find(field);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Markdown marks (#, *, `, -) taken out, white space trimmed, cut to 50 characters (not bytes).
std::string preview_of(const std::string& content) {
  // Every '#', '*', '`' and '-' is removed, wherever it appears, hyphens inside words included.
  std::string plain;
  for (char c : content)
    if (c != '#' && c != '*' && c != '`' && c != '-') plain += c;
  const auto first = plain.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  plain = plain.substr(first, plain.find_last_not_of(" \t\r\n\f\v") - first + 1);
  std::size_t chars = 0, i = 0;
  for (; i < plain.size(); ++i) {
    // UTF-8 continuation bytes are not counted, so "é" counts once. They are skipped before the
    // limit check, so the 50th character's trailing bytes are kept whole.
    if ((static_cast<unsigned char>(plain[i]) & 0xC0) == 0x80) continue;
    if (chars == 50) break;
    ++chars;
  }
  // i stops at the first byte of the 51st character, so "..." is added only when text was actually
  // cut.
  return i < plain.size() ? plain.substr(0, i) + "..." : plain;
}

Json recent_note_rows(const std::vector<Json>& notes) {
  Json out = Json::array();
  for (const auto& n : notes)
    out.push_back({{"id", text(n, "id")},
                   {"title", text(n, "title")},
                   {"preview", preview_of(text(n, "content"))},
                   {"updated_at", text(n, "updated_at")}});
  return out;
}

Json upcoming_rows(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  const chr::sys_days today{zone.local_day(now)};
  Json out = Json::array();
  for (const auto& t : tasks) {
    const auto at = moment_field(t, "due_date");
    if (!at) continue;
    const chr::sys_days day{zone.local_day(*at)};
    // A task due earlier today is labelled "today" but still has overdue true. "past" applies only
    // to earlier days, and "later" to days after tomorrow.
    const char* when = day == today ? "today" : day == today + chr::days(1) ? "tomorrow" : *at < now ? "past" : "later";
    out.push_back({{"id", text(t, "id")},
                   {"title", text(t, "title")},
                   {"due_date", format_iso8601(*at)},
                   {"day", when},
                   {"overdue", *at < now}});
  }
  return out;
}

Json reminder_rows(const std::vector<Json>& reminders) {
  std::vector<const Json*> sorted;
  for (const auto& r : reminders) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
    // Reminders without a readable time sort as the zero Moment, ahead of all the others.
    return moment_field(*a, "reminder_time").value_or(Moment{}) < moment_field(*b, "reminder_time").value_or(Moment{});
  });
  Json out = Json::array();
  for (const Json* r : sorted)
    out.push_back({{"id", text(*r, "id")},
                   {"task_id", text(*r, "task_id")},
                   {"task_title", text(*r, "task_title")},
                   {"reminder_time", text(*r, "reminder_time")}});
  return out;
}

// The first `n` of `records` in the order of `key` (ascending), those without a key left out.
template <class Key>
std::vector<Json> first_by(const std::vector<Json>& records, std::size_t n, Key key) {
  // Records whose key is absent are dropped before sorting. The pointers refer to records, which
  // outlives this call.
  std::vector<std::pair<OrderKey, const Json*>> keyed;
  for (const auto& r : records)
    if (auto k = key(r)) keyed.emplace_back(std::move(*k), &r);
  // Clamps n, so fewer keyed records than n returns them all.
  n = std::min(n, keyed.size());
  std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(n), keyed.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Json> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(*keyed[i].second);
  return out;
}

}  // namespace

std::optional<OrderKey> due_key(const Json& t) {
  // Done tasks and tasks without a due date get no key, so they never appear among the upcoming
  // tasks.
  if (text(t, "status") == "done") return std::nullopt;
  auto at = moment_field(t, "due_date");
  if (!at) return std::nullopt;
  return OrderKey{*at, text(t, "id")};
}

// A note without a readable updated_at gets the zero Moment and sorts last among recent notes.
OrderKey updated_key(const Json& n) { return {moment_field(n, "updated_at").value_or(Moment{}), text(n, "id")}; }

Json dashboard_view(const DashboardParts& in, Moment now) {
  Json out = in.tally.dashboard_cards(now);
  Json pomodoro = {{"sessions", 0}, {"minutes", 0}};
  // A pomodoro value that is not an object leaves the zeros.
  if (in.pomodoro_today.is_object())
    pomodoro = {{"sessions", in.pomodoro_today.value("totalSessions", 0)},
                {"minutes", in.pomodoro_today.value("totalMinutes", 0)}};
  out["recentNotes"] = recent_note_rows(in.recent);
  out["upcoming"] = upcoming_rows(in.upcoming, now, in.tally.zone());
  out["reminders"] = reminder_rows(in.reminders);
  out["pomodoro"] = std::move(pomodoro);
  out["notesCount"] = in.notes_count;
  return out;
}

Json dashboard_view(const DashboardInput& in, Moment now, const TimeZone& zone) {
  const TaskTally tally(in.tasks, zone);
  // Ties in the update moment go to the larger id, as the maintained order gives them.
  std::vector<std::pair<OrderKey, const Json*>> by_update;
  for (const auto& n : in.notes) by_update.emplace_back(updated_key(n), &n);
  // At most three notes. The comparison is descending, so the most recent note comes first.
  const std::size_t n = std::min<std::size_t>(3, by_update.size());
  std::partial_sort(by_update.begin(), by_update.begin() + static_cast<std::ptrdiff_t>(n), by_update.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Json> recent;
  for (std::size_t i = 0; i < n; ++i) recent.push_back(*by_update[i].second);
  // Upcoming is the three open tasks with the earliest due dates; notesCount counts every note.
  return dashboard_view(DashboardParts{tally, first_by(in.tasks, 3, due_key), std::move(recent), in.notes.size(),
                                       in.reminders, in.pomodoro_today},
                        now);
}

Json calculate_streaks(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  return TaskTally(tasks, zone).streaks(now);
}

Json productivity_metrics(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  return TaskTally(tasks, zone).productivity_metrics(now);
}

Json daily_stats(const std::vector<Json>& tasks, int days, Moment now, const TimeZone& zone) {
  return TaskTally(tasks, zone).daily_stats(days, now);
}

Json priority_distribution(const std::vector<Json>& tasks) { return TaskTally(tasks, TimeZone::utc()).priority_distribution(); }

Json ai_usage_stats(const std::vector<Json>& tasks) { return TaskTally(tasks, TimeZone::utc()).ai_usage(); }

Json insights(const Json& metrics, const Json& priorities) {
  Json out = Json::array();
  const long long rate = metrics.value("completionRate", 0LL);
  // A rate from 50 to 80 adds no completion message.
  if (rate < 50)
    out.push_back("💡 Votre taux de complétion est faible. Essayez de créer des tâches plus petites et réalisables.");
  else if (rate > 80)
    out.push_back("🎉 Excellent taux de complétion ! Vous êtes très productif.");
  const long long streak = metrics.value("currentStreak", 0LL);
  // A streak of 1 to 6 days adds no streak message.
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

Json analytics_view(const TaskTally& tally, Moment now) {
  Json metrics = tally.productivity_metrics(now);
  Json priorities = tally.priority_distribution();
  Json tips = insights(metrics, priorities);
  return {{"metrics", std::move(metrics)},
          {"daily", tally.daily_stats(30, now)},
          {"priorities", std::move(priorities)},
          {"aiUsage", tally.ai_usage()},
          {"insights", std::move(tips)}};
}

Json analytics_view(const std::vector<Json>& tasks, Moment now, const TimeZone& zone) {
  return analytics_view(TaskTally(tasks, zone), now);
}

Json ai_stats_view(const Json& answer) {
  auto number = [](const Json& obj, const char* field, double fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(field);
    return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
  };
  const Json limits = answer.is_object() && answer.contains("rateLimitStats") ? answer["rateLimitStats"] : Json();
  const double tokens = number(answer, "tokensUsed", 0);
  // Cost grows linearly with tokens: 50000 tokens give 0.5.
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
