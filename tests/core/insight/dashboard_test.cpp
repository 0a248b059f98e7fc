// The dashboard's and analytics page's figures: what each counts, in the user's own days and over
// the signed-in user's records only (the device database holds two users here).
#include <gtest/gtest.h>

#include <random>

#include "insight/dashboard.h"
#include "insight/insight_service.h"
#include "planning/stores_fixture.h"

namespace brindle::insight {
namespace {

using namespace brindle::stores_testing;

Moment at(const char* iso) { return *parse_iso8601(iso); }
TimeZone zone(const char* name) { return *TimeZone::named(name); }

Json task_row(const std::string& user, const std::string& status, const char* created, const char* completed = nullptr,
              const char* due = nullptr, const char* priority = "medium") {
  Json t = {{"id", store::new_uuid_v4()}, {"user_id", user},        {"title", "Tâche"},    {"status", status},
            {"priority", priority},       {"created_at", created},  {"updated_at", created}, {"version", 1},
            {"synced", true}};
  if (completed) t["completed_at"] = completed;
  if (due) t["due_date"] = due;
  return t;
}

class InsightServiceTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    other_ = store::new_uuid_v4();
    ai_ = std::make_unique<store::AiClient>(store::ai_options_from_config(backend_->options(), ""), faulty_,
                                            [this] { return client_->auth().access_token(); });
    service_ = std::make_unique<InsightService>(*ctx_, *ai_);
  }
  void put(Json row) { db_->tasks.put(row); }
  void now(const char* iso) {
    const Moment m = at(iso);
    ctx_->now = [m] { return m; };
  }

  std::string other_;
  std::unique_ptr<store::AiClient> ai_;
  std::unique_ptr<InsightService> service_;
};

// Paris, Wednesday 18 March 2026 at 11:00 local. A task finished at 00:30 local on the 18th is
// dated the 17th in UTC: counted in UTC, today would have no completion and the streak would be 0.
// The other user's completions today, and a deleted task of ours, count for nothing.
TEST_F(InsightServiceTest, ParisDaysStreaksAndOnlyTheSignedInUsersTasks) {
  now("2026-03-18T10:00:00.000Z");
  put(task_row(user_id_, "done", "2026-03-15T09:00:00.000Z", "2026-03-17T23:30:00.000Z"));  // 18th, 00:30 local
  put(task_row(user_id_, "done", "2026-03-15T09:00:00.000Z", "2026-03-17T10:00:00.000Z"));  // 17th
  put(task_row(user_id_, "done", "2026-03-15T09:00:00.000Z", "2026-03-16T12:00:00.000Z"));  // 16th
  put(task_row(user_id_, "todo", "2026-03-17T23:10:00.000Z", nullptr, nullptr, "high"));    // created the 18th, local
  Json gone = task_row(user_id_, "done", "2026-03-18T08:00:00.000Z", "2026-03-18T09:00:00.000Z");
  gone["deleted_at"] = "2026-03-18T09:30:00.000Z";
  put(gone);
  for (int i = 0; i < 4; ++i) put(task_row(other_, "done", "2026-03-18T08:00:00.000Z", "2026-03-18T09:00:00.000Z"));
  put(task_row(other_, "in-progress", "2026-03-18T08:00:00.000Z", nullptr, "2026-03-18T12:00:00.000Z", "high"));
  db_->notes.put({{"id", store::new_uuid_v4()}, {"user_id", other_}, {"title", "Pas à moi"}, {"content", "x"},
                  {"created_at", "2026-03-18T08:00:00.000Z"}, {"updated_at", "2026-03-18T08:00:00.000Z"}});

  const auto paris = zone("Europe/Paris");
  const Json d = service_->dashboard(paris);
  EXPECT_EQ(d["streak"]["days"], 3);
  EXPECT_EQ(d["activeTasks"], Json({{"total", 1}, {"todo", 1}, {"inProgress", 0}}));
  EXPECT_EQ(d["completed"], Json({{"thisWeek", 3}, {"share", 100}, {"total", 3}}));
  EXPECT_EQ(d["priorities"]["rows"][0], Json({{"priority", "high"}, {"count", 1}, {"percent", 100}}));
  EXPECT_EQ(d["recentNotes"], Json::array());
  EXPECT_EQ(d["upcoming"], Json::array());

  const Json a = service_->analytics(paris);
  const Json& m = a["metrics"];
  EXPECT_EQ(m["totalTasks"], 4);
  EXPECT_EQ(m["completedTasks"], 3);
  EXPECT_EQ(m["tasksCompletedToday"], 1);
  EXPECT_EQ(m["tasksCreatedToday"], 1);
  EXPECT_EQ(m["currentStreak"], 3);
  EXPECT_EQ(m["longestStreak"], 3);
  const Json& days = a["daily"];
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(days[29], Json({{"date", "2026-03-18"}, {"label", "18 mars"}, {"created", 1}, {"completed", 1}}));
  EXPECT_EQ(days[28]["completed"], 1);
  EXPECT_EQ(days[27]["completed"], 1);
  EXPECT_EQ(days[0]["date"], "2026-02-17");
}

// New York, Tuesday 17 March 2026 at 23:30 local (03:30 UTC on the 18th). Completions at 22:00 and
// 00:30 local are today's; 23:30 the evening before is yesterday's. A task due at 23:00 tonight
// is today's and overdue; one due at 01:00 (the 18th in UTC as well as now) is tomorrow's.
TEST_F(InsightServiceTest, NewYorkLateEveningCountsCompletionsAndDeadlinesInLocalDays) {
  now("2026-03-18T03:30:00.000Z");
  put(task_row(user_id_, "done", "2026-03-10T12:00:00.000Z", "2026-03-18T02:00:00.000Z"));
  put(task_row(user_id_, "done", "2026-03-10T12:00:00.000Z", "2026-03-17T04:30:00.000Z"));
  put(task_row(user_id_, "done", "2026-03-10T12:00:00.000Z", "2026-03-17T03:30:00.000Z"));
  put(task_row(user_id_, "todo", "2026-03-10T12:00:00.000Z", nullptr, "2026-03-18T03:00:00.000Z"));
  put(task_row(user_id_, "todo", "2026-03-10T12:00:00.000Z", nullptr, "2026-03-18T05:00:00.000Z"));
  put(task_row(user_id_, "in-progress", "2026-03-10T12:00:00.000Z", nullptr, "2026-03-16T12:00:00.000Z"));
  put(task_row(user_id_, "todo", "2026-03-10T12:00:00.000Z", nullptr, "2026-03-25T12:00:00.000Z"));
  put(task_row(other_, "todo", "2026-03-10T12:00:00.000Z", nullptr, "2026-03-01T12:00:00.000Z"));

  const auto new_york = zone("America/New_York");
  const Json d = service_->dashboard(new_york);
  EXPECT_EQ(d["streak"]["days"], 2);
  // Three earliest due of ours, the other user's older deadline left out.
  const Json& up = d["upcoming"];
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0]["due_date"], "2026-03-16T12:00:00.000Z");
  EXPECT_EQ(up[0]["day"], "past");
  EXPECT_EQ(up[0]["overdue"], true);
  EXPECT_EQ(up[1]["day"], "today");
  EXPECT_EQ(up[1]["overdue"], true);
  EXPECT_EQ(up[2]["day"], "tomorrow");
  EXPECT_EQ(up[2]["overdue"], false);

  const Json a = service_->analytics(new_york);
  EXPECT_EQ(a["metrics"]["tasksCompletedToday"], 2);
  EXPECT_EQ(a["metrics"]["currentStreak"], 2);
  EXPECT_EQ(a["daily"][29]["date"], "2026-03-17");
  EXPECT_EQ(a["daily"][29]["completed"], 2);
  EXPECT_EQ(a["daily"][28]["completed"], 1);
  // The same records read in Paris, where it is already Wednesday 04:30: one completion today.
  EXPECT_EQ(service_->analytics(zone("Europe/Paris"))["metrics"]["tasksCompletedToday"], 1);
  EXPECT_EQ(service_->dashboard(zone("Europe/Paris"))["upcoming"][1]["day"], "today");  // 04:00 there
}

TEST_F(InsightServiceTest, NobodySignedInIsRefusedAndTheUsageCardReadsTheEndpoint) {
  const Json stats = run(io_, service_->ai_stats());
  EXPECT_TRUE(stats["tokensUsed"].is_number_integer());
  EXPECT_TRUE(stats["dailyLimit"].is_number_integer());
  ctx_->user_id = [] { return std::string(); };
  EXPECT_THROW(service_->dashboard(zone("Europe/Paris")), Error);
  EXPECT_THROW(service_->analytics(zone("Europe/Paris")), Error);
}

// The counts kept as records are written must always equal a recount of the records: a seeded
// run of creates, edits, completions and deletions through the stores, writes to the table made
// past them (another user's task, a task removed outright, a transaction rolled back), time
// passing across midnights without a write, a change of zone and a change of user. The figures
// are rebuilt only for a change of zone or user, never on a write.
TEST_F(InsightServiceTest, MaintainedFiguresEqualARecountThroughWritesTimeAndAUserSwitch) {
  online_.set_online(false);
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto shared_clock = std::make_shared<Moment>(at("2026-03-16T21:40:00.000Z"));  // the stores may outlive this body
  Moment& clock = *shared_clock;
  ctx_->now = [shared_clock] { return *shared_clock; };
  const char* statuses[] = {"todo", "in-progress", "done"};
  const char* priorities[] = {"low", "medium", "high"};
  auto due = [&]() -> Json {
    if (pick(3) == 0) return nullptr;
    return format_iso8601(clock + std::chrono::hours(pick(96) - 48) + std::chrono::minutes(pick(60)));
  };

  TimeZone zone = *TimeZone::named("Europe/Paris");
  std::uint64_t expected_rebuilds = 0;
  std::vector<std::string> tasks, notes;
  struct {
    bool done = false, streak = false, upcoming = false, notes = false;
  } seen;  // the run went through the cases that matter
  auto check = [&](int step) {
    const std::string uid = ctx_->signed_in_user();
    DashboardInput all{service_->live_tasks(uid), service_->live_notes(uid), {}, nullptr};
    ASSERT_EQ(service_->dashboard(zone), dashboard_view(all, clock, zone)) << "step " << step;
    ASSERT_EQ(service_->analytics(zone), analytics_view(all.tasks, clock, zone)) << "step " << step;
    const Json d = service_->dashboard(zone);
    seen.done |= d["completed"]["thisWeek"].get<int>() > 0;
    seen.streak |= d["streak"]["days"].get<int>() > 0;
    seen.upcoming |= d["upcoming"].size() == 3;
    seen.notes |= d["recentNotes"].size() == 3;
  };
  check(0);
  ++expected_rebuilds;

  for (int step = 1; step <= 240; ++step) {
    bool recount_due = false;  // one rebuild, however many reasons the step gives
    if (step == 120) {  // the page now reports another zone
      zone = *TimeZone::named("America/New_York");
      recount_due = true;
    }
    if (step == 180) {  // another user signs in on this device
      sign_in_other_user();
      tasks.clear();
      notes.clear();
      recount_due = true;
    }
    const int op = pick(12);
    if (op <= 2 || tasks.empty()) {
      Json fields = {{"title", "Tâche " + std::to_string(step)}, {"status", statuses[pick(3)]},
                     {"priority", priorities[pick(3)]}, {"due_date", due()}, {"ai_generated", pick(4) == 0}};
      tasks.push_back(run(io_, tasks_->add_task(fields)));
    } else if (op == 3) {  // completion, or taken back
      run(io_, tasks_->update_task(tasks[static_cast<std::size_t>(pick(static_cast<int>(tasks.size())))],
                                   {{"status", statuses[pick(3)]}}));
    } else if (op == 4) {
      run(io_, tasks_->update_task(tasks[static_cast<std::size_t>(pick(static_cast<int>(tasks.size())))],
                                   {{"priority", priorities[pick(3)]}, {"due_date", due()}}));
    } else if (op == 5) {
      const auto i = static_cast<std::size_t>(pick(static_cast<int>(tasks.size())));
      run(io_, tasks_->delete_task(tasks[i]));
      tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (op == 6) {
      if (notes.empty() || pick(2) == 0) {
        notes.push_back(run(io_, notes_->add_note({{"title", "Note " + std::to_string(step)}, {"content", "## Texte"}})));
      } else if (pick(2) == 0) {
        run(io_, notes_->update_note(notes[static_cast<std::size_t>(pick(static_cast<int>(notes.size())))],
                                     {{"content", "- modifiée " + std::to_string(step)}}));
      } else {
        const auto i = static_cast<std::size_t>(pick(static_cast<int>(notes.size())));
        run(io_, notes_->delete_note(notes[i]));
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
      }
    } else if (op == 7 || op == 8) {  // time passes, across midnights, with no write
      clock += std::chrono::minutes(pick(30 * 60));
    } else if (op == 9) {  // written past the stores: another user's task
      put(task_row(other_, "done", "2026-03-16T08:00:00.000Z", format_iso8601(clock).c_str()));
    } else if (op == 10) {  // a write that never lands
      const std::string id = tasks[static_cast<std::size_t>(pick(static_cast<int>(tasks.size())))];
      try {
        db_->transaction([&] {
          Json t = *db_->tasks.get(id);
          t["status"] = "done";
          t["completed_at"] = format_iso8601(clock);
          db_->tasks.put(t);
          throw std::runtime_error("disk full");
        });
      } catch (const std::runtime_error&) {
      }
    } else {  // removed outright, as an account's erasure does
      const auto i = static_cast<std::size_t>(pick(static_cast<int>(tasks.size())));
      db_->tasks.remove(tasks[i]);
      tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    check(step);
    if (HasFatalFailure()) return;
    if (recount_due) ++expected_rebuilds;
  }
  EXPECT_EQ(service_->figures().rebuilds(), expected_rebuilds);
  EXPECT_TRUE(seen.done && seen.streak && seen.upcoming && seen.notes);
}

TEST(DashboardFigures, EmptyDataGivesZeroesAndTheTwoStarterInsights) {
  const auto paris = zone("Europe/Paris");
  const Json a = analytics_view({}, at("2026-03-18T10:00:00.000Z"), paris);
  EXPECT_EQ(a["metrics"]["completionRate"], 0);
  EXPECT_EQ(a["metrics"]["averageCompletionTime"], 0.0);
  EXPECT_EQ(a["metrics"]["currentStreak"], 0);
  EXPECT_EQ(a["metrics"]["longestStreak"], 0);
  EXPECT_EQ(a["insights"],
            Json({"💡 Votre taux de complétion est faible. Essayez de créer des tâches plus petites et réalisables.",
                  "🔥 Complétez une tâche aujourd'hui pour démarrer une série !"}));
  const Json d = dashboard_view({}, at("2026-03-18T10:00:00.000Z"), paris);
  EXPECT_EQ(d["streak"]["days"], 0);
  EXPECT_EQ(d["completed"]["share"], 0);
  EXPECT_EQ(d["priorities"]["total"], 0);
  EXPECT_EQ(d["pomodoro"], Json({{"sessions", 0}, {"minutes", 0}}));
}

TEST(DashboardFigures, StreaksWeeksAndPreviews) {
  const auto paris = zone("Europe/Paris");
  const std::string u = "u";
  // Done yesterday and the day before, not today: analytics 2, dashboard 0. Three days in a row
  // last month make the record.
  std::vector<Json> tasks = {
      task_row(u, "done", "2026-02-01T09:00:00.000Z", "2026-03-17T09:00:00.000Z"),
      task_row(u, "done", "2026-02-01T09:00:00.000Z", "2026-03-16T09:00:00.000Z"),
      task_row(u, "done", "2026-02-01T09:00:00.000Z", "2026-02-10T09:00:00.000Z"),
      task_row(u, "done", "2026-02-01T09:00:00.000Z", "2026-02-11T09:00:00.000Z"),
      task_row(u, "done", "2026-02-01T09:00:00.000Z", "2026-02-12T09:00:00.000Z"),
  };
  const Moment wednesday = at("2026-03-18T10:00:00.000Z");
  const Json streaks = calculate_streaks(tasks, wednesday, paris);
  EXPECT_EQ(streaks, Json({{"currentStreak", 2}, {"longestStreak", 3}}));
  EXPECT_EQ(dashboard_view({tasks, {}, {}, nullptr}, wednesday, paris)["streak"]["days"], 0);

  // Sunday evening: this week began on the Monday six days before, at local midnight.
  const Moment sunday = at("2026-03-22T20:00:00.000Z");
  std::vector<Json> week = {task_row(u, "done", "2026-03-01T09:00:00.000Z", "2026-03-15T23:30:00.000Z"),   // Mon 00:30
                            task_row(u, "done", "2026-03-01T09:00:00.000Z", "2026-03-15T22:30:00.000Z")};  // Sun 23:30
  EXPECT_EQ(dashboard_view({week, {}, {}, nullptr}, sunday, paris)["completed"],
            Json({{"thisWeek", 1}, {"share", 50}, {"total", 2}}));

  struct Case {
    const char* content;
    const char* preview;
  };
  const Case cases[] = {{"## - *mot*", "mot"},
                        {"`code` et ** gras **", "code et  gras"},
                        {"", ""},
                        {"ééééééééééééééééééééééééééééééééééééééééééééééééééé", "éééééééééééééééééééééééééééééééééééééééééééééééééé..."}};
  for (const auto& c : cases) {
    Json note = {{"id", "n"}, {"title", ""}, {"content", c.content}, {"updated_at", "2026-03-18T09:00:00.000Z"}};
    EXPECT_EQ(dashboard_view({{}, {note}, {}, nullptr}, wednesday, paris)["recentNotes"][0]["preview"], c.preview)
        << c.content;
  }
}

TEST(DashboardFigures, AiUsageCostShareAndLevel) {
  struct Case {
    Json answer;
    double cost, share;
    const char* level;
    long long limit;
  };
  const Case cases[] = {
      {{{"tokensUsed", 250000}}, 2.5, 2.5, "low", 20},
      {{{"tokensUsed", 9000000}, {"rateLimitStats", {{"dailyUsed", 3}, {"dailyLimit", 50}}}}, 90, 90, "high", 50},
      {{{"tokensUsed", 5000000}}, 50, 50, "medium", 20},
      {{{"tokensUsed", 20000000}}, 200, 100, "high", 20},
      {{{"tokensUsed", "beaucoup"}}, 0, 0, "low", 20},
  };
  for (const auto& c : cases) {
    const Json v = ai_stats_view(c.answer);
    EXPECT_DOUBLE_EQ(v["cost"].get<double>(), c.cost) << c.answer;
    EXPECT_DOUBLE_EQ(v["share"].get<double>(), c.share) << c.answer;
    EXPECT_EQ(v["level"], c.level) << c.answer;
    EXPECT_EQ(v["dailyLimit"], c.limit) << c.answer;
  }
}

TEST(DashboardFigures, InsightsAndDistributions) {
  const auto paris = zone("Europe/Paris");
  const Moment now = at("2026-03-18T10:00:00.000Z");
  std::vector<Json> tasks;
  for (int i = 0; i < 6; ++i) tasks.push_back(task_row("u", "in-progress", "2026-03-01T10:00:00.000Z", nullptr, nullptr, "high"));
  // Four days from creation to completion on average: 96 hours.
  tasks.push_back(task_row("u", "done", "2026-03-10T10:00:00.000Z", "2026-03-14T10:00:00.000Z", nullptr, "low"));
  Json generated = task_row("u", "done", "2026-03-10T10:00:00.000Z", "2026-03-14T10:00:00.000Z", nullptr, "low");
  generated["ai_generated"] = true;
  tasks.push_back(generated);
  const Json a = analytics_view(tasks, now, paris);
  EXPECT_EQ(a["metrics"]["averageCompletionTime"], 96.0);
  EXPECT_EQ(a["metrics"]["completionRate"], 25);
  EXPECT_EQ(a["priorities"][0], Json({{"priority", "low"}, {"count", 2}, {"completed", 2}, {"completionRate", 100}}));
  EXPECT_EQ(a["priorities"][2], Json({{"priority", "high"}, {"count", 6}, {"completed", 0}, {"completionRate", 0}}));
  EXPECT_EQ(a["aiUsage"], Json({{"totalAITasks", 1}, {"aiTasksCompleted", 1}, {"manualTasks", 7},
                                {"manualTasksCompleted", 1}, {"aiCompletionRate", 100}, {"manualCompletionRate", 14}}));
  ASSERT_EQ(a["insights"].size(), 5u);
  EXPECT_EQ(a["insights"][2], "⚠️ Vos tâches haute priorité ne sont pas complétées. Concentrez-vous sur celles-ci en premier.");
  EXPECT_EQ(a["insights"][3], "⏰ Vos tâches prennent en moyenne plus de 3 jours. Décomposez-les en sous-tâches.");
}

}  // namespace
}  // namespace brindle::insight
