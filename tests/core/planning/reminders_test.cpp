// Reminders against a throwaway brindle-backend: the moments they may be set for, their own queue
// entries and replay, the offline delete, and delivery once per reminder across pages and devices.
#include "planning/planning_fixture.h"

namespace brindle::stores_testing {
namespace {

class RemindersTest : public PlanningTest {
 protected:
  std::string add_task(const std::string& title) { return run(io_, tasks_->add_task({{"title", title}})); }
  std::string add_reminder(const std::string& task, std::chrono::milliseconds in) {
    return run(io_, reminders_->add_reminder({{"task_id", task}, {"reminder_time", iso_in(in)}}));
  }
  Json local(const std::string& id) { return db_->reminders.get(id).value_or(Json(nullptr)); }
  std::vector<Json> notifications() { return shown_; }
};

TEST_F(RemindersTest, ADueReminderIsShownOnceAndMarkedSentHereAndOnTheBackend) {
  const std::string task = add_task("Appeler le client");
  const std::string due = add_reminder(task, 3min);
  const std::string later = add_reminder(task, 6min);
  settle_planning();
  EXPECT_EQ(local(due)["synced"], true);

  // Not before its time.
  EXPECT_EQ(run(io_, delivery_->check()), 0);
  advance(3min);
  EXPECT_EQ(run(io_, delivery_->check()), 1);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0]["title"], "⏰ Rappel: Appeler le client");
  EXPECT_EQ(shown_[0]["body"], "Une tâche nécessite votre attention");
  EXPECT_EQ(shown_[0]["tag"], "task-reminder-" + task);
  EXPECT_EQ(shown_[0]["data"]["url"], "/tasks?id=" + task);
  EXPECT_EQ(local(due)["is_sent"], true);
  EXPECT_EQ(backend_row("reminders", due)["is_sent"], true);
  EXPECT_EQ(local(later)["is_sent"], false);
  // The next minute: nothing again.
  EXPECT_EQ(run(io_, delivery_->check()), 0);
  EXPECT_EQ(shown_.size(), 1u);
  // Every write went to the reminders' own queue, never to the tasks'.
  EXPECT_TRUE(entries("task").empty());
}

TEST_F(RemindersTest, AReminderAnotherDeviceClaimedFirstIsNotShownAgain) {
  const std::string task = add_task("Réunion");
  const std::string id = add_reminder(task, 1min);
  settle_planning();
  advance(1min);
  // The other device's claim reached the backend first.
  ASSERT_TRUE(run(io_, client_->from("reminders").update({{"is_sent", true}}).eq("id", id).execute()).ok());

  EXPECT_EQ(run(io_, delivery_->check()), 0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(local(id)["is_sent"], true);
  EXPECT_TRUE(entries("reminder").empty());
}

TEST_F(RemindersTest, NothingIsClaimedWhileNothingCanShowIt) {
  const std::string task = add_task("Sans page ouverte");
  const std::string id = add_reminder(task, 2min);
  settle_planning();
  advance(2min);
  can_notify_ = false;
  EXPECT_EQ(run(io_, delivery_->check()), 0);
  EXPECT_EQ(local(id)["is_sent"], false);
  EXPECT_EQ(backend_row("reminders", id)["is_sent"], false);
  // A page opens: it is shown then.
  can_notify_ = true;
  EXPECT_EQ(run(io_, delivery_->check()), 1);
}

TEST_F(RemindersTest, OfflineWritesAndDeletesAreQueuedAsRemindersAndReplayedBySync) {
  const std::string task = add_task("Payer le loyer");
  const std::string kept = add_reminder(task, 3min);
  const std::string gone = add_reminder(task, 2h);
  settle_planning();
  online_.set_online(false);
  const std::string offline = add_reminder(task, 1h);
  run(io_, reminders_->delete_reminder(gone));
  advance(3min);
  // Shown offline: only this device can know, so it is shown and marked sent locally.
  EXPECT_EQ(run(io_, delivery_->check()), 1);
  EXPECT_FALSE(db_->reminders.get(gone).has_value());
  EXPECT_EQ(local(kept)["is_sent"], true);
  EXPECT_EQ(local(kept)["synced"], false);
  std::vector<std::string> ops;
  for (const auto& e : entries("reminder")) ops.push_back(e.operation + " " + e.entity_id);
  EXPECT_EQ(ops, (std::vector<std::string>{"create " + offline, "delete " + gone, "update " + kept}));
  EXPECT_TRUE(entries("task").empty());

  online_.set_online(true);
  EXPECT_TRUE(run(io_, sync_->synchronize()));
  EXPECT_TRUE(entries("reminder").empty());
  EXPECT_EQ(backend_row("reminders", offline)["task_id"], task);
  EXPECT_TRUE(run(io_, client_->from("reminders").select("*").eq("id", gone).execute()).data.empty());
  EXPECT_EQ(backend_row("reminders", kept)["is_sent"], true);
  EXPECT_EQ(local(offline)["synced"], true);
  // The tasks table got no reminder data.
  EXPECT_TRUE(run(io_, client_->from("tasks").select("*").eq("id", offline).execute()).data.empty());
}

// The pull never writes over a reminder whose edit is still queued; Sync then lets the later
// edit win: the backend's (another device's), which the replay does not send over.
TEST_F(RemindersTest, AQueuedEditSurvivesThePullAndALaterEditElsewhereWinsAtSync) {
  const std::string task = add_task("Dentiste");
  const std::string id = add_reminder(task, 2h);
  settle_planning();
  online_.set_online(false);
  run(io_, reminders_->update_reminder(id, {{"reminder_time", iso_in(3h)}}));
  ASSERT_EQ(local(id)["synced"], false);
  online_.set_online(true);
  const std::string elsewhere = iso_in(4h);
  ASSERT_TRUE(run(io_, client_->from("reminders")
                           .update({{"reminder_time", elsewhere}, {"updated_at", iso_in(1h)}})
                           .eq("id", id)
                           .execute())
                  .ok());

  run(io_, reminders_->sync_reminders());
  EXPECT_EQ(store::moment_of(local(id), "reminder_time"), store::moment_of(Json{{"t", iso_in(3h)}}, "t"));
  EXPECT_EQ(local(id)["synced"], false);

  EXPECT_TRUE(run(io_, sync_->synchronize()));
  EXPECT_TRUE(entries("reminder").empty());
  EXPECT_EQ(store::moment_of(local(id), "reminder_time"), store::moment_of(Json{{"t", elsewhere}}, "t"));
  EXPECT_EQ(store::moment_of(backend_row("reminders", id), "reminder_time"), store::moment_of(Json{{"t", elsewhere}}, "t"));
  EXPECT_EQ(local(id)["synced"], true);
}

// The delivery rule around a reminder's time: never before it, at the first check after it, and a
// reminder whose time passed while nothing ran is shown once, marked late, up to a day after it.
TEST_F(RemindersTest, AReminderIsShownOnceItsTimeHasComeAndLateOnesUpToADayAfter) {
  struct Case {
    const char* name;
    std::chrono::milliseconds in;
    bool shown, late;
  };
  const Case cases[] = {{"in one second", 1s, false, false},     {"now", 0ms, true, false},
                        {"a minute ago", -1min, true, false},    {"an hour ago", -1h, true, true},
                        {"23 hours ago", -23h, true, true},      {"25 hours ago", -25h, false, false}};
  // Each is set while its time is still ahead; then the clock moves on to the moment of the check.
  const auto ahead = 26h;
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(add_reminder(add_task(c.name), c.in + ahead));
  settle_planning();
  now_ += ahead;

  run(io_, delivery_->check());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto shown = std::find_if(shown_.begin(), shown_.end(), [&](const Json& n) {
      return n["title"] == std::string("⏰ Rappel: ") + c.name;
    });
    ASSERT_EQ(shown != shown_.end(), c.shown);
    if (c.shown) EXPECT_EQ(shown->value("body", "").rfind("En retard (prévu le ", 0) == 0, c.late);
    // Shown or too old to show, it is done with; one yet to come is not.
    EXPECT_EQ(local(ids[i])["is_sent"], c.in <= 0ms);
  }
  // Each once: the next check shows nothing again.
  const auto seen = shown_.size();
  run(io_, delivery_->check());
  EXPECT_EQ(shown_.size(), seen);
}

TEST_F(RemindersTest, UpcomingRemindersKeepToTheirWindow) {
  const std::string task = add_task("Fenêtre");
  struct Case {
    std::chrono::milliseconds in;
    Json extra;
    bool listed;
  } cases[] = {{3min, Json::object(), true},
               {6min, Json::object(), false},
               {-1min, Json::object(), false},
               {2min, {{"is_sent", true}}, false},
               {2min, {{"is_dismissed", true}}, false}};
  // Set a minute earlier, while every time was still ahead.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    Json fields = {{"task_id", task}, {"reminder_time", iso_in(c.in + 1min)}};
    fields.update(c.extra);
    const std::string id = run(io_, reminders_->add_reminder(fields));
    if (c.listed) expected.push_back(id);
  }
  now_ += 1min;
  std::vector<std::string> listed;
  for (const auto& r : reminders_->get_upcoming_reminders(0.083)) listed.push_back(r["id"]);
  EXPECT_EQ(listed, expected);
  // Bad input is refused with a clear text and writes nothing.
  const auto before = db_->reminders.count();
  EXPECT_THROW(run(io_, reminders_->add_reminder({{"task_id", task}, {"reminder_time", "demain"}})), Error);
  EXPECT_THROW(run(io_, reminders_->add_reminder({{"task_id", task}, {"reminder_time", iso_in(1h)}, {"notification_type", "sms"}})), Error);
  EXPECT_THROW(run(io_, reminders_->delete_reminder(store::new_uuid_v4())), Error);
  EXPECT_EQ(db_->reminders.count(), before);
  // No request may still be on its way when the next test empties the backend.
  settle_planning();
}

// A reminder is set for now or later, today included; a moment already past is refused with its
// own code and writes nothing, while a reminder whose time has passed can still be dismissed.
TEST_F(RemindersTest, AReminderIsSetForAMomentStillToCome) {
  const std::string task = add_task("Rendre les clés");
  struct Case {
    const char* name;
    std::chrono::milliseconds in;
    bool accepted;
  };
  const Case cases[] = {{"a second ago", -1s, false},  {"an hour ago", -1h, false}, {"now", 0ms, true},
                        {"in a minute", 1min, true},   {"tonight", 8h, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = db_->reminders.count();
    const auto queued = entries("reminder").size();
    try {
      run(io_, reminders_->add_reminder({{"task_id", task}, {"reminder_time", iso_in(c.in)}}));
      EXPECT_TRUE(c.accepted);
      EXPECT_EQ(db_->reminders.count(), before + 1);
    } catch (const Error& e) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(e.code(), "reminder_time_past");
      EXPECT_STREQ(e.what(), "The reminder time has already passed");
      EXPECT_EQ(db_->reminders.count(), before);
      EXPECT_EQ(entries("reminder").size(), queued);
    }
  }
  // Moving a reminder: to a later time, yes; to a time already past, no.
  const std::string id = add_reminder(task, 10min);
  run(io_, reminders_->update_reminder(id, {{"reminder_time", iso_in(20min)}}));
  try {
    run(io_, reminders_->update_reminder(id, {{"reminder_time", iso_in(-5min)}}));
    ADD_FAILURE() << "a time already past was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "reminder_time_past");
  }
  EXPECT_EQ(store::moment_of(local(id), "reminder_time"), store::moment_of(Json{{"t", iso_in(20min)}}, "t"));
  // Once its time has passed it is still dismissed, and its unchanged time is no obstacle.
  now_ += 30min;
  run(io_, reminders_->dismiss_reminder(id));
  run(io_, reminders_->update_reminder(id, {{"reminder_time", local(id)["reminder_time"]}, {"is_sent", true}}));
  EXPECT_EQ(local(id)["is_dismissed"], true);
  EXPECT_EQ(local(id)["is_sent"], true);
  settle_planning();
}

}  // namespace
}  // namespace brindle::stores_testing
