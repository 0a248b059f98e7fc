// Incremental pulls against a throwaway brindle-backend: the pages walk the change stamps so that
// changes, deletions and equal stamps between two pulls arrive once and a row changed while the
// pages are read is not missed; a row held back for a pending local write is read again until it
// can be merged; the stores' pulls bring one change as one event and a page opened during a pull
// joins it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <map>

#include "planning/stores_fixture.h"
#include "store/change_pull.h"

namespace brindle::stores_testing {
namespace {

using brindle::testing::PgCluster;

class PullTest : public StoresTest {
 protected:
  // A task written at the backend by another device of the same user.
  std::string remote_task(const std::string& title) {
    const std::string id = store::new_uuid_v4();
    auto r = run(io_, client_->from("tasks")
                          .insert({{"id", id}, {"user_id", user_id_}, {"title", title}, {"status", "todo"},
                                   {"version", 1}, {"created_at", "2026-03-01T09:00:00.000Z"},
                                   {"updated_at", "2026-03-01T09:00:00.000Z"}})
                          .execute());
    EXPECT_TRUE(r.ok());
    return id;
  }
  void remote_update(const std::string& id, Json changes) {
    auto r = run(io_, client_->from("tasks").update(std::move(changes)).eq("id", id).execute());
    EXPECT_TRUE(r.ok());
  }
  // The rows of one pull, by id (each id once: a second copy fails the test).
  std::map<std::string, Json> pull(std::size_t batch, store::PullOutcome* outcome = nullptr,
                                   std::function<void(int page)> during = {}) {
    std::map<std::string, Json> rows;
    int page = 0;
    store::PullOptions options;
    options.batch = batch;
    options.overlap = std::chrono::milliseconds(0);
    auto o = run(io_, store::pull_changes(*ctx_, {"tasks", "tasks_decrypted"}, user_id_, options,
                                          [&](const Json& got, bool) {
                                            for (const auto& r : got) {
                                              const std::string id = r["id"];
                                              EXPECT_FALSE(r.contains("changed_at"));
                                              // A row changed during the pull comes again with its change.
                                              rows[id] = r;
                                            }
                                            if (during) during(page);
                                            ++page;
                                            return std::vector<std::string>{};
                                          }));
    if (outcome) *outcome = o;
    return rows;
  }
  std::size_t table_reads() {
    std::size_t n = 0;
    for (const auto& r : faulty_.seen())
      if (r.url.find("/rest/v1/tasks_decrypted") != std::string::npos && r.url.find("changed_at") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(PullTest, ChangesDeletionsAndEqualStampsBetweenTwoPullsArriveOnce) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(remote_task("Tâche " + std::to_string(i)));
  store::PullOutcome first;
  auto all = pull(2, &first);
  EXPECT_TRUE(first.full && first.completed);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(first.rows, 5u);

  remote_update(ids[0], {{"status", "done"}, {"updated_at", "2026-03-02T09:00:00.000Z"}});
  remote_update(ids[1], {{"deleted_at", "2026-03-02T09:00:00.000Z"}, {"updated_at", "2026-03-02T09:00:00.000Z"}});
  const std::string added = remote_task("Nouvelle");
  // Three rows stored at the same instant, more than one page holds.
  {
    // The stamping trigger is off for this one write (and back on whatever happens).
    auto& pg = PgCluster::shared();
    pg.exec("SET session_replication_role = replica");
    struct Restore {
      ~Restore() { PgCluster::shared().exec("RESET session_replication_role"); }
    } restore;
    pg.exec("UPDATE public.tasks SET status = 'in-progress', changed_at = clock_timestamp() + interval '1 second' "
            "WHERE id IN ($1, $2, $3)",
            {ids[2], ids[3], ids[4]});
  }

  store::PullOutcome second;
  auto changed = pull(2, &second);
  EXPECT_FALSE(second.full);
  EXPECT_EQ(second.rows, 6u);  // each changed row once, the unchanged none
  std::set<std::string> got;
  for (const auto& [id, row] : changed) got.insert(id);
  EXPECT_EQ(got, (std::set<std::string>{ids[0], ids[1], ids[2], ids[3], ids[4], added}));
  EXPECT_EQ(changed[ids[0]]["status"], "done");
  EXPECT_FALSE(changed[ids[1]]["deleted_at"].is_null());
  EXPECT_EQ(changed[ids[3]]["status"], "in-progress");

  store::PullOutcome third;
  EXPECT_TRUE(pull(2, &third).empty());
  EXPECT_TRUE(third.completed);
}

TEST_F(PullTest, ARowChangedWhileThePagesAreReadIsNotMissed) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(remote_task("Tâche " + std::to_string(i)));
  auto rows = pull(2, nullptr, [&](int page) {
    if (page != 0) return;
    // One row already read (the first written) and one not yet read change while the first page is merged.
    for (const auto& id : {ids.front(), ids.back()})
      PgCluster::shared().exec("UPDATE public.tasks SET status = 'done' WHERE id = $1", {id});
  });
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[ids.front()]["status"], "done");
  EXPECT_EQ(rows[ids.back()]["status"], "done");
  // Both changes were read in this pull: the next one has nothing.
  EXPECT_TRUE(pull(2).empty());
}

TEST_F(PullTest, ARowHeldForAPendingEditIsReadAgainUntilItCanBeMerged) {
  const std::string id = run(io_, tasks_->add_task({{"title", "Avant"}}));
  run(io_, tasks_->fetch_tasks());
  online_.set_online(false);
  run(io_, tasks_->update_task(id, {{"title", "Édition plus ancienne"}}));
  online_.set_online(true);
  // Another device's later edit reaches the backend; this device pulls while its own edit waits.
  remote_update(id, {{"title", "Édition plus récente"}, {"updated_at", "2099-01-01T00:00:00.000Z"}});
  run(io_, tasks_->fetch_tasks());
  EXPECT_EQ(db_->tasks.get(id)->at("title"), "Édition plus ancienne");
  // The replay finds its edit overtaken and drops it; the next pull still brings the later copy.
  auto report = run(io_, tasks_->sync_tasks());
  EXPECT_EQ(report.stale, 1);
  run(io_, tasks_->pull_all());
  EXPECT_EQ(db_->tasks.get(id)->at("title"), "Édition plus récente");
  EXPECT_EQ(db_->tasks.get(id)->at("synced"), true);
}

TEST_F(PullTest, OneChangeElsewhereReachesThePageAsOneEventAndAPageOpenedMeanwhileJoinsThePull) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(run(io_, tasks_->add_task({{"title", "Tâche " + std::to_string(i)}})));
  run(io_, tasks_->fetch_tasks());
  remote_update(ids[1], {{"title", "Changée ailleurs"}, {"updated_at", "2099-01-01T00:00:00.000Z"}});
  events_.clear();
  const std::size_t reads = table_reads();
  // Two pages open at once: one pull.
  int done = 0;
  for (int i = 0; i < 2; ++i)
    asio::co_spawn(io_, tasks_->fetch_tasks(), [&](std::exception_ptr) { ++done; });
  ASSERT_TRUE(pump_until(io_, [&] { return done == 2; }));
  EXPECT_EQ(table_reads(), reads + 1);
  std::vector<Json> upserts;
  for (const auto& [name, payload] : events_)
    if (name == "store:tasks" && payload["op"] == "upsert")
      for (const auto& r : payload["records"]) upserts.push_back(r);
  ASSERT_EQ(upserts.size(), 1u);
  EXPECT_EQ(upserts[0]["id"], ids[1]);
  EXPECT_EQ(upserts[0]["title"], "Changée ailleurs");
}

TEST_F(PullTest, NotesPullOnlyWhatChangedAndADeletionElsewhereLeavesTheList) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(run(io_, notes_->add_note({{"title", "Note " + std::to_string(i)}}, {}, true)));
  run(io_, notes_->fetch_notes());
  auto r = run(io_, client_->from("notes")
                        .update({{"deleted_at", "2099-01-01T00:00:00.000Z"}, {"updated_at", "2099-01-01T00:00:00.000Z"}})
                        .eq("id", ids[0])
                        .execute());
  ASSERT_TRUE(r.ok());
  events_.clear();
  run(io_, notes_->fetch_notes());
  Json removed;
  for (const auto& [name, payload] : events_)
    if (name == "store:notes" && payload["op"] == "remove") removed = payload["ids"];
  EXPECT_EQ(removed, Json::array({ids[0]}));
  for (const auto& n : notes_->notes()) EXPECT_NE(n["id"], ids[0]);
  EXPECT_EQ(notes_->notes().size(), 2u);
}

}  // namespace
}  // namespace brindle::stores_testing
