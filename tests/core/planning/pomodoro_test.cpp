// The Pomodoro timer on a clock the test moves: phases and the long break, pausing a break,
// skipping, stopping, the stored settings, sessions reaching the backend through "Sync", and the
// timer stopping with the session of the user who ran it.
#include "planning/planning_fixture.h"
#include "planning/pomodoro_stats.h"

#include <set>

namespace brindle::stores_testing {
namespace {

class PomodoroTest : public PlanningTest {
 protected:
  std::vector<Json> sessions() { return db_->pomodoro_sessions.all(); }
  // Runs the current phase out with the timer's own ticks.
  void run_out() { advance(std::chrono::seconds(pomodoro_->time_remaining())); }
};

TEST_F(PomodoroTest, WorkPhasesLeadToShortBreaksAndEveryFourthToALongOne) {
  pomodoro_->update_settings({{"autoStartBreaks", true}});
  const std::string task = run(io_, tasks_->add_task({{"title", "Rédiger le rapport"}}));
  std::vector<std::string> breaks;
  for (int i = 0; i < 5; ++i) {
    pomodoro_->start_work(task);
    EXPECT_EQ(pomodoro_->time_remaining(), 1500);
    advance(61s);
    EXPECT_EQ(pomodoro_->time_remaining(), 1439) << "the timer's own tick counts down";
    run_out();
    breaks.push_back(pomodoro_->status());
  }
  EXPECT_EQ(breaks, (std::vector<std::string>{"shortBreak", "shortBreak", "shortBreak", "longBreak", "shortBreak"}));
  EXPECT_EQ(pomodoro_->sessions_completed(), 5);
  ASSERT_EQ(sessions().size(), 5u);
  for (const auto& s : sessions()) {
    EXPECT_EQ(s["duration_minutes"], 25);
    EXPECT_EQ(s["was_interrupted"], false);
    EXPECT_EQ(s["task_id"], task);
  }
  ASSERT_FALSE(shown_.empty());
  EXPECT_EQ(shown_.back()["title"], "✅ Session de travail terminée !");
  ASSERT_FALSE(one_page_events_.empty());
  EXPECT_EQ(one_page_events_.back().second, (Json{{"phase", "work"}, {"sound", true}, {"vibrate", true}}));
  // Without autoStartBreaks a finished phase leaves the timer idle.
  pomodoro_->update_settings({{"autoStartBreaks", false}});
  pomodoro_->start_work();
  run_out();
  EXPECT_EQ(pomodoro_->status(), "idle");
  EXPECT_EQ(pomodoro_->time_remaining(), 0);
}

TEST_F(PomodoroTest, APausedBreakResumesAsThatBreakWithItsTimeLeft) {
  pomodoro_->start_break("short");
  advance(60s);
  pomodoro_->pause();
  EXPECT_EQ(pomodoro_->status(), "paused");
  EXPECT_EQ(pomodoro_->state()["pausedPhase"], "shortBreak");
  advance(10min);  // paused: nothing moves
  EXPECT_EQ(pomodoro_->time_remaining(), 240);
  pomodoro_->resume();
  EXPECT_EQ(pomodoro_->status(), "shortBreak");
  run_out();
  EXPECT_EQ(pomodoro_->status(), "idle");
  EXPECT_TRUE(sessions().empty()) << "a break is never recorded";
  EXPECT_EQ(shown_.back()["title"], "☕ Pause terminée !");
}

TEST_F(PomodoroTest, StoppingRecordsTheMinutesBegunAndSkippingCounts) {
  // Stopped after 61 seconds of a 25-minute phase: 2 minutes, interrupted.
  pomodoro_->start_work();
  advance(61s);
  pomodoro_->stop();
  ASSERT_EQ(sessions().size(), 1u);
  EXPECT_EQ(sessions()[0]["duration_minutes"], 2);
  EXPECT_EQ(sessions()[0]["was_interrupted"], true);
  EXPECT_EQ(pomodoro_->sessions_completed(), 0) << "stopping does not count";
  // A paused work phase still knows it was work.
  pomodoro_->start_work();
  advance(5min);
  pomodoro_->pause();
  pomodoro_->stop();
  EXPECT_EQ(sessions().size(), 2u);
  // Stopping a break records nothing; skipping a work phase counts it, without a session.
  pomodoro_->start_break("long");
  advance(30s);
  pomodoro_->stop();
  pomodoro_->start_work();
  pomodoro_->skip();
  EXPECT_EQ(sessions().size(), 2u);
  EXPECT_EQ(pomodoro_->sessions_completed(), 1);
  EXPECT_EQ(pomodoro_->status(), "idle");
  pomodoro_->skip();  // idle: nothing
  EXPECT_EQ(pomodoro_->sessions_completed(), 1);
  pomodoro_->reset();
  EXPECT_EQ(pomodoro_->sessions_completed(), 0);
}

TEST_F(PomodoroTest, StoredSettingsAreMergedOverTheDefaultsFieldByField) {
  struct Case {
    const char* stored;
    Json expected;  // the fields that differ from the defaults
  } cases[] = {
      {"not json", Json::object()},
      {"[1,2]", Json::object()},
      {R"({"workDuration":50})", {{"workDuration", 50}}},
      {R"({"workDuration":0,"shortBreakDuration":"x","soundEnabled":"yes","longBreakDuration":20,"autoStartBreaks":true})",
       {{"longBreakDuration", 20}, {"autoStartBreaks", true}}},
      {R"({"workDuration":121,"shortBreakDuration":31,"longBreakDuration":61,"notificationsEnabled":null})", Json::object()},
  };
  for (const auto& c : cases) {
    settings_->set("pomodoro_settings", c.stored);
    Json expected = planning::PomodoroSettings{}.to_json();
    expected.update(c.expected);
    EXPECT_EQ(make_pomodoro()->settings().to_json(), expected) << c.stored;
  }
  // Changes are checked and stored; a bad one changes nothing.
  pomodoro_->update_settings({{"workDuration", 45}, {"soundEnabled", false}});
  EXPECT_THROW(pomodoro_->update_settings({{"workDuration", 45}, {"shortBreakDuration", 0}}), Error);
  EXPECT_THROW(pomodoro_->update_settings({{"colour", "red"}}), Error);
  auto reloaded = make_pomodoro();
  EXPECT_EQ(reloaded->settings().workDuration, 45);
  EXPECT_EQ(reloaded->settings().shortBreakDuration, 5);
  EXPECT_FALSE(reloaded->settings().soundEnabled);
  reloaded->start_work();
  EXPECT_EQ(reloaded->time_remaining(), 45 * 60);
}

TEST_F(PomodoroTest, ASessionRecordedOfflineReachesTheBackendAfterSync) {
  online_.set_online(false);
  pomodoro_->start_work();
  run_out();
  ASSERT_EQ(sessions().size(), 1u);
  const std::string id = sessions()[0]["id"];
  EXPECT_EQ(sessions()[0]["synced"], false);
  ASSERT_EQ(entries("pomodoro_session").size(), 1u);

  online_.set_online(true);
  EXPECT_TRUE(run(io_, sync_->synchronize()));
  EXPECT_EQ(backend_row("pomodoro_sessions", id)["duration_minutes"], 25);
  EXPECT_EQ(db_->pomodoro_sessions.get(id).value()["synced"], true);
  EXPECT_TRUE(entries("pomodoro_session").empty());
  // Online, the session goes at once and leaves no entry behind.
  pomodoro_->start_work();
  run_out();
  settle_planning();
  EXPECT_TRUE(entries("pomodoro_session").empty());
  EXPECT_EQ(db_->pomodoro_sessions.count(), 2u);
}

// A phase belongs to the user who began it: when they sign out or another user signs in, the timer
// stops, a work phase begun is recorded as interrupted for them alone, and nothing of it runs on,
// ends or is recorded for whoever is signed in next.
TEST_F(PomodoroTest, SigningOutOrAnotherUserStopsThePhaseAndRecordsItForItsUser) {
  const int watch = store::end_sessions_with(client_->auth(), *ctx_);
  const std::string first = client_->auth().user_id();
  const std::string task = run(io_, tasks_->add_task({{"title", "Préparer la démo"}}));
  auto sign_out = [this] { run(io_, client_->auth().sign_out()); };
  auto other_user = [this] { sign_in_other_user(); };
  struct Case {
    const char* name;
    std::function<void()> phase;  // begun by the first user
    std::function<void()> change;
    int minutes;                  // recorded; 0 for none
  };
  const Case cases[] = {
      {"work phase, another user signs in", [&] { pomodoro_->start_work(task); advance(3min); }, other_user, 3},
      {"paused work phase, sign-out", [&] { pomodoro_->start_work(task); advance(90s); pomodoro_->pause(); }, sign_out, 2},
      {"short break, sign-out", [&] { pomodoro_->start_break("short"); advance(1min); }, sign_out, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(email_, "correct horse battery")).ok());
    pomodoro_->update_settings({{"autoStartBreaks", true}});
    pomodoro_->set_focus_mode(true);
    std::set<std::string> before;
    for (const auto& s : sessions()) before.insert(s["id"].get<std::string>());
    const auto recorded = before.size();
    c.phase();
    ASSERT_TRUE(pomodoro_->counting() || pomodoro_->status() == "paused");
    const auto shown = shown_.size();
    const auto heard = one_page_events_.size();

    c.change();
    EXPECT_EQ(pomodoro_->status(), "idle");
    EXPECT_FALSE(pomodoro_->counting());
    EXPECT_EQ(pomodoro_->sessions_completed(), 0);
    EXPECT_EQ(pomodoro_->state()["isFocusMode"], false);
    EXPECT_EQ(pomodoro_->state()["currentTaskId"], nullptr);
    const Json published = last_event("store:pomodoro");
    EXPECT_EQ(published["op"], "reset");
    EXPECT_EQ(published["state"]["status"], "idle");
    EXPECT_EQ(published["state"]["list"], Json::array()) << "nothing of the first user is shown to the next";
    ASSERT_EQ(sessions().size(), recorded + (c.minutes ? 1 : 0));
    if (c.minutes) {
      Json s;
      for (const auto& r : sessions())
        if (!before.count(r["id"].get<std::string>())) s = r;
      EXPECT_EQ(s["user_id"], first);
      EXPECT_EQ(s["duration_minutes"], c.minutes);
      EXPECT_EQ(s["was_interrupted"], true);
      EXPECT_EQ(s["task_id"], task);
      // Queued for its own user, never sent as the one signed in now.
      ASSERT_EQ(entries("pomodoro_session").size(), 1u);
      EXPECT_EQ(entries("pomodoro_session")[0].data["user_id"], first);
    }
    // The phase's time runs out: no end, no notification, no session for anyone.
    advance(30min);
    EXPECT_EQ(pomodoro_->status(), "idle");
    EXPECT_EQ(shown_.size(), shown);
    EXPECT_EQ(one_page_events_.size(), heard);
    EXPECT_EQ(sessions().size(), recorded + (c.minutes ? 1 : 0));
    for (const auto& s : sessions()) EXPECT_EQ(s["user_id"], first);
    EXPECT_TRUE(pomodoro_->get_sessions().empty());

    // Back with the first user, "Sync" sends it under their name.
    ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(email_, "correct horse battery")).ok());
    EXPECT_TRUE(run(io_, sync_->synchronize()));
    EXPECT_TRUE(entries("pomodoro_session").empty());
    for (const auto& s : sessions()) EXPECT_EQ(backend_row("pomodoro_sessions", s["id"])["user_id"], first);
    EXPECT_EQ(pomodoro_->get_sessions().size(), sessions().size());
  }
  client_->auth().unsubscribe(watch);
}

TEST(PomodoroStatistics, FiguresFollowTheUsersDaysAndWeek) {
  const auto zone = *planning::TimeZone::named("Europe/Paris");
  // Wednesday 2026-03-18, 10:00 in Paris.
  const Moment now = *parse_iso8601("2026-03-18T09:00:00.000Z");
  auto session = [](const char* at, int minutes, bool interrupted) {
    return Json{{"session_type", "work"}, {"completed_at", at}, {"duration_minutes", minutes}, {"was_interrupted", interrupted}};
  };
  const std::vector<Json> latest = {
      session("2026-03-18T08:00:00.000Z", 25, false),  // today
      session("2026-03-17T23:30:00.000Z", 25, true),   // today in Paris (00:30), yesterday in UTC
      session("2026-03-16T10:00:00.000Z", 50, false),  // Monday
      session("2026-03-15T10:00:00.000Z", 25, false),  // Sunday: last week
      session("2026-03-01T10:00:00.000Z", 25, false),  // outside the seven days
  };
  const Json today = planning::today_stats(latest, now, zone);
  EXPECT_EQ(today, (Json{{"totalSessions", 2}, {"totalMinutes", 50}}));
  const Json s = planning::pomodoro_statistics(latest, today, now, zone);
  EXPECT_EQ(s["week"], (Json{{"sessions", 3}, {"minutes", 100}}));
  EXPECT_EQ(s["total"], (Json{{"sessions", 5}, {"hours", 3}}));
  EXPECT_EQ(s["completion"], (Json{{"rate", 80}, {"completed", 4}, {"total", 5}}));
  ASSERT_EQ(s["daily"].size(), 7u);
  EXPECT_EQ(s["daily"][6], (Json{{"date", "2026-03-18"}, {"label", "mer."}, {"sessions", 2}, {"minutes", 50}}));
  EXPECT_EQ(s["daily"][4]["label"], "lun.");
  EXPECT_EQ(s["daily"][4]["minutes"], 50);
  EXPECT_EQ(s["daily"][0]["date"], "2026-03-12");
  // No sessions: 0 %.
  EXPECT_EQ(planning::pomodoro_statistics({}, today, now, zone)["completion"]["rate"], 0);
}

}  // namespace
}  // namespace brindle::stores_testing
