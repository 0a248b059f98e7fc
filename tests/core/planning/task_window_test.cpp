// The windows pages draw of tasks and notes: filters, order, offsets and the total against a
// table of cases, the search index following every kind of write, and bad queries refused.
#include <gtest/gtest.h>

#include "bridge/args.h"
#include "notes/note_window.h"
#include "planning/task_window.h"
#include "store/database.h"
#include "store/uuid.h"
#include "../store/store_test_util.h"

namespace brindle::planning {
namespace {

using Json = nlohmann::json;
using store::testing::TempDir;

class WindowTest : public ::testing::Test {
 protected:
  // Opens a fresh database inside the temporary directory before each test, so no rows carry over
  // from one test to the next.
  void SetUp() override { db_ = store::BrindleDB::open(dir_ / "brindle.db"); }

  // A task of `user_` edited at minute `minute` (later minutes are more recent).
  std::string task(const std::string& title, Json fields = Json::object(), int minute = 0) {
    // Every task gets a fresh id, the current `user_`, a fixed creation time, version 1 and synced
    // true; the loop further down runs after this, so `fields` can replace any of these keys,
    // `user_id` included.
    Json t = {{"id", store::new_uuid_v4()}, {"user_id", user_}, {"title", title},
              {"created_at", "2026-03-01T08:00:00.000Z"}, {"version", 1}, {"synced", true}};
    char at[32];
    // `%02d` pads the minute, so minute 5 gives "2026-03-01T09:05:00.000Z"; minutes 0 to 59 keep a
    // valid time, and the 32-byte buffer holds the 24 characters with room to spare.
    std::snprintf(at, sizeof at, "2026-03-01T09:%02d:00.000Z", minute);
    t["updated_at"] = at;
    for (auto it = fields.begin(); it != fields.end(); ++it) t[it.key()] = *it;
    db_->tasks.put(t);
    return t["id"];
  }

  // Runs a query the way a page would: the raw JSON becomes an Args named "queryTasks", is parsed
  // into a task filter, and the offset and limit come from `window_bounds` with 100 and 2000 as
  // its other arguments; a bad field makes the parsing throw before any row is read.
  std::vector<std::string> titles(const Json& query, std::int64_t* total = nullptr) {
    const bridge::Args args("queryTasks", query);
    auto w = task_window(*db_, user_, task_filter(args), store::window_bounds(query, 100, 2000));
    // The total is written only when the caller asks for it, so passing no pointer simply drops
    // it.
    if (total) *total = w.total;
    std::vector<std::string> out;
    // The window's row order is kept, so comparing the returned titles also checks the order.
    for (const auto& r : w.rows) out.push_back(r["title"]);
    return out;
  }

  // Members are destroyed in reverse order, so `db_` is closed before the temporary directory
  // holding its file goes away.
  TempDir dir_;
  std::unique_ptr<store::BrindleDB> db_;
  // A random user for each test; the task-filter test swaps it for a moment to write a row that
  // belongs to someone else.
  std::string user_ = store::new_uuid_v4();
};

using Titles = std::vector<std::string>;

TEST_F(WindowTest, TaskFiltersOrderAndOffsetsGiveTheRowsAPageAsksFor) {
  const std::string folder = store::new_uuid_v4(), board = store::new_uuid_v4(), main_board = store::new_uuid_v4();
  // Only this board is marked as the default, which matters for the case asking for tasks on the
  // default board.
  db_->boards.put({{"id", main_board}, {"user_id", user_}, {"name", "Principal"}, {"is_default", true}});
  db_->boards.put({{"id", board}, {"user_id", user_}, {"name", "Projet"}, {"is_default", false}});
  // The minute argument (1 to 6 here) sets `updated_at`, so with no sort asked the most recently
  // edited comes first: minute 4, 3, 2, then 1.
  task("Rédiger le devis", {{"status", "todo"}, {"priority", "high"}, {"due_date", "2026-03-10T10:00:00.000Z"}}, 1);
  const std::string filed = task("Appeler Léa", {{"status", "in-progress"}, {"board_id", board}}, 2);
  task("Réserver la salle", {{"status", "done"}, {"priority", "low"}, {"due_date", "2026-03-12T10:00:00.000Z"}}, 3);
  task("Sans statut", Json::object(), 4);  // no status (todo), no priority (medium)
  // Soft-deleted (it has `deleted_at`), so it is missing from every case even though its minute 5
  // is the latest.
  task("Supprimée", {{"deleted_at", "2026-03-02T00:00:00.000Z"}}, 5);
  // The current user is swapped for a new one just long enough to write one task, then restored,
  // so every case also checks that only `user_`'s rows are counted.
  const std::string other = user_;
  user_ = store::new_uuid_v4();
  task("Tâche d'un autre", Json::object(), 6);
  user_ = other;
  // Only "Appeler Léa" is placed in the folder, so the `folderId` case expects exactly that task.
  db_->task_folders.add({{"task_id", filed}, {"folder_id", folder}, {"created_at", "2026-03-01T08:00:00.000Z"}});

  struct Case {
    Json query;
    Titles expected;
    std::int64_t total;
  };
  const std::vector<Case> cases = {
      {Json::object(), {"Sans statut", "Réserver la salle", "Appeler Léa", "Rédiger le devis"}, 4},
      {{{"status", "not-done"}}, {"Sans statut", "Appeler Léa", "Rédiger le devis"}, 3},
      {{{"status", "todo"}}, {"Sans statut", "Rédiger le devis"}, 2},
      {{{"status", "done"}}, {"Réserver la salle"}, 1},
      {{{"priority", "medium"}}, {"Sans statut", "Appeler Léa"}, 2},
      {{{"sort", "priority"}}, {"Rédiger le devis", "Sans statut", "Appeler Léa", "Réserver la salle"}, 4},
      {{{"sort", "status"}}, {"Sans statut", "Rédiger le devis", "Appeler Léa", "Réserver la salle"}, 4},
      {{{"sort", "due"}}, {"Rédiger le devis", "Réserver la salle", "Sans statut", "Appeler Léa"}, 4},
      {{{"dueFrom", "2026-03-11T00:00:00.000Z"}}, {"Réserver la salle"}, 1},
      {{{"dueFrom", "2026-03-01T00:00:00Z"}, {"dueTo", "2026-03-10T10:00:00Z"}}, {"Rédiger le devis"}, 1},
      {{{"scheduled", false}}, {"Sans statut", "Appeler Léa"}, 2},
      {{{"folderId", folder}}, {"Appeler Léa"}, 1},
      {{{"boardId", board}}, {"Appeler Léa"}, 1},
      // The default board also holds the tasks placed on no board.
      {{{"boardId", main_board}}, {"Sans statut", "Réserver la salle", "Rédiger le devis"}, 3},
      {{{"offset", 1}, {"limit", 2}}, {"Réserver la salle", "Appeler Léa"}, 4},
      {{{"offset", 10}}, {}, 4},
      // Search: word prefixes, accents and case aside, in the title or the description.
      {{{"search", "REDIG"}}, {"Rédiger le devis"}, 1},
      {{{"search", "lea appel"}}, {"Appeler Léa"}, 1},
      {{{"search", "salle"}, {"status", "not-done"}}, {}, 0},
      {{{"search", "   "}}, {"Sans statut", "Réserver la salle", "Appeler Léa", "Rédiger le devis"}, 4},
  };
  // `SCOPED_TRACE` adds the query's JSON to any failure, so a failing row of the table is named.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.dump());
    // Starting at -1 makes a window that never set its total fail the comparison instead of
    // matching by chance.
    std::int64_t total = -1;
    EXPECT_EQ(titles(c.query, &total), c.expected);
    EXPECT_EQ(total, c.total);
  }
}

TEST_F(WindowTest, TheSearchIndexFollowsEveryWriteInItsTransaction) {
  // The description is indexed as well as the title, so "creme" finds the task through "Crème",
  // with accent and case set aside.
  const std::string id = task("Préparer l'été", {{"description", "Crème solaire"}});
  EXPECT_EQ(titles({{"search", "creme"}}), Titles{"Préparer l'été"});

  // An edit: the old words go, the new ones come.
  auto t = *db_->tasks.get(id);
  // The whole record is written back with `put`, so the title's old words must leave the index,
  // not just be joined by new ones.
  t["title"] = "Ranger le garage";
  // Setting the description to null removes its words from the index as well.
  t["description"] = nullptr;
  db_->tasks.put(t);
  EXPECT_EQ(titles({{"search", "ete"}}), Titles{});
  EXPECT_EQ(titles({{"search", "garage"}}), Titles{"Ranger le garage"});
  // A partial `update` that changes only the title reindexes the task too.
  db_->tasks.update(id, {{"title", "Ranger la cave"}});
  EXPECT_EQ(titles({{"search", "cave"}}), Titles{"Ranger la cave"});

  // A write that rolls back leaves the index as it was.
  EXPECT_THROW(db_->transaction([&] {
    // The update runs inside the transaction that the thrown exception then rolls back, so the
    // index must return to the "Ranger la cave" words.
    db_->tasks.update(id, {{"title", "Jamais écrit"}});
    throw std::runtime_error("abandoned");
  }), std::runtime_error);
  EXPECT_EQ(titles({{"search", "jamais"}}), Titles{});
  EXPECT_EQ(titles({{"search", "cave"}}), Titles{"Ranger la cave"});

  // Bulk writes, removal and clearing.
  Json a = *db_->tasks.get(id);
  a["title"] = "Ranger le grenier";
  // This record has no `created_at` or `version`; `bulk_put` still indexes it next to the edited
  // one.
  Json b = {{"id", store::new_uuid_v4()}, {"user_id", user_}, {"title", "Grenier de mamie"},
            {"updated_at", "2026-03-01T10:00:00.000Z"}};
  db_->tasks.bulk_put({a, b});
  // The prefix "gren" matches both "Grenier" and "grenier", case set aside.
  EXPECT_EQ(titles({{"search", "gren"}}), (Titles{"Grenier de mamie", "Ranger le grenier"}));
  // Removing the task takes its words out of the index with it.
  db_->tasks.remove(id);
  EXPECT_EQ(titles({{"search", "gren"}}), Titles{"Grenier de mamie"});
  db_->tasks.clear();
  // After clearing the store the search table is read straight from SQLite, so leftover index rows
  // cannot hide behind the window's own filters.
  EXPECT_EQ(db_->sqlite().query_int("SELECT count(*) FROM tasks_search"), 0);

  // What a person types is never read as search syntax.
  task("Budget \"Q3\" (révisé) OR NEAR");
  // Each string holds characters or words such as quotes, brackets, OR, NEAR, `*`, `-`, `^` or
  // `:`; none of them may make the search throw.
  for (const char* typed : {"\"Q3", "(révisé)", "OR", "NEAR(", "*", "\"", "-budget", "q3\" OR \"x", "^", ":"}) {
    SCOPED_TRACE(typed);
    EXPECT_NO_THROW(titles({{"search", typed}}));
  }
  // The leading quote counts as plain text, so the word "q3" still finds the task.
  EXPECT_EQ(titles({{"search", "\"q3"}}), Titles{"Budget \"Q3\" (révisé) OR NEAR"});
}

TEST_F(WindowTest, BadQueriesAreRefusedNamingTheField) {
  // Each query breaks exactly one field: an unknown status, a numeric priority, a sort key the
  // task window lacks (notes do accept "title"), a due bound that is not a date, a non-boolean
  // `scheduled`, a negative offset, and limits that are zero, 5000 or fractional.
  for (const Json& q : {Json{{"status", "later"}}, Json{{"priority", 3}}, Json{{"sort", "title"}},
                        Json{{"dueFrom", "demain"}}, Json{{"scheduled", "yes"}}, Json{{"offset", -1}},
                        Json{{"limit", 0}}, Json{{"limit", 5000}}, Json{{"limit", 1.5}}}) {
    SCOPED_TRACE(q.dump());
    EXPECT_THROW(titles(q), Error);
  }
}

TEST_F(WindowTest, NotesAreSearchedInTheirContentAndOrderedByTitleWithoutRegardToAccents) {
  const std::string folder = store::new_uuid_v4();
  // Notes use the same timestamp scheme as tasks, minute 1 to 3, so a recency order would be
  // Agenda, école, Zèbre reversed.
  auto note = [&](const std::string& title, const std::string& content, int minute) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-03-01T09:%02d:00.000Z", minute);
    Json n = {{"id", store::new_uuid_v4()}, {"user_id", user_}, {"title", title}, {"content", content}, {"updated_at", at}};
    db_->notes.put(n);
    return n["id"].get<std::string>();
  };
  note("Zèbre", "Rayures", 1);
  // Only this note goes into the folder, and its title starts with an accented lower-case letter,
  // which in plain byte order would sort after "Zèbre".
  const std::string filed = note("école", "Réunion des parents", 2);
  note("Agenda", "Réunion d'équipe", 3);
  db_->note_folders.add({{"note_id", filed}, {"folder_id", folder}, {"created_at", "2026-03-01T08:00:00.000Z"}});
  // Same path as `titles` above, but through the note filter and note window with an Args named
  // "queryNotes".
  auto shown = [&](const Json& query) {
    auto w = notes::note_window(*db_, user_, notes::note_filter(bridge::Args("queryNotes", query)),
                                store::window_bounds(query, 100, 2000));
    Titles out;
    for (const auto& r : w.rows) out.push_back(r["title"]);
    return out;
  };
  // The default order is by title, with accents and case set aside: "école" sorts as an e, between
  // A and Z, despite the notes' edit minutes.
  EXPECT_EQ(shown(Json::object()), (Titles{"Agenda", "école", "Zèbre"}));
  EXPECT_EQ(shown({{"sort", "title"}}), (Titles{"Agenda", "école", "Zèbre"}));
  // "reunion" is found in the content of two notes ("Réunion …"), while "Rayures" has no match, so
  // only two titles come back, still in title order.
  EXPECT_EQ(shown({{"search", "reunion"}, {"sort", "title"}}), (Titles{"Agenda", "école"}));
  EXPECT_EQ(shown({{"folderId", folder}}), Titles{"école"});
  // Sorting notes by "size" is refused with the same error type as the bad task queries.
  EXPECT_THROW(shown({{"sort", "size"}}), Error);
}

}  // namespace
}  // namespace brindle::planning
