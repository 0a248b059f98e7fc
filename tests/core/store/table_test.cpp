// The operations every store uses on a table: keys, round trip, look-ups, bad input, bulk calls
// and transactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/database.h"
#include "store/store_error.h"
#include "store/store_test_util.h"

namespace brindle::store {
namespace {

using nlohmann::json;
using testing::make_task;
using testing::TempDir;

// Fixture giving each test a database file in its own temporary folder. dir is declared before db,
// so the folder exists when the file is opened, and since members are destroyed in reverse order,
// the database is closed before the folder is deleted.
class TableTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<BrindleDB> db = BrindleDB::open(dir / "brindle.db");
};

// Runs f and returns the code of the store Error it throws, or "no error" when it returns
// normally; an exception of any other type passes through to the test.
std::string code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.code();
  }
  return "no error";
}

TEST_F(TableTest, AddingAnExistingIdFailsWhilePuttingItReplaces) {
  json task = make_task(new_uuid_v4(), "todo");
  // add returns the record's key, here the "id" the record already carries.
  EXPECT_EQ(db->tasks.add(task), task["id"]);
  json other = task;
  other["title"] = "Replaced";
  // A second add of the same id must throw kDuplicateKey and name that id in its message, and the
  // stored record keeps its first title.
  try {
    db->tasks.add(other);
    FAIL() << "a second add of the same id went through";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), codes::kDuplicateKey);
    EXPECT_NE(std::string(e.what()).find(task["id"].get<std::string>()), std::string::npos) << e.what();
  }
  EXPECT_EQ(*db->tasks.get(task["id"]), task);
  // put on an existing id replaces the whole record and still leaves a single row.
  EXPECT_EQ(db->tasks.put(other), task["id"]);
  EXPECT_EQ(*db->tasks.get(task["id"]), other);
  EXPECT_EQ(db->tasks.count(), 1u);
  // An add that failed inside a bulk call leaves nothing of the call behind.
  json fresh = make_task(new_uuid_v4(), "todo");
  // bulk_add writes fresh first and then fails on task, whose id already exists; fresh being
  // absent afterwards shows the whole call was undone, not only the failing record.
  EXPECT_EQ(code_of([&] { db->tasks.bulk_add({fresh, task}); }), codes::kDuplicateKey);
  EXPECT_FALSE(db->tasks.get(fresh["id"]));
}

// The queue table numbers records from a counter: 1, 2, 3, then 4 after 3 is removed, because a
// freed id is never handed out again.
TEST_F(TableTest, QueueIdsGrowWithEveryInsertionAndAreNeverReused) {
  json entry = {{"entity_type", "task"}, {"entity_id", new_uuid_v4()}, {"operation", "create"},
                {"data", {{"title", "x"}}}, {"timestamp", "2026-03-15T09:00:00.000Z"}, {"retry_count", 0}};
  EXPECT_EQ(db->syncQueue.add(entry), 1);
  EXPECT_EQ(db->syncQueue.add(entry), 2);
  EXPECT_EQ(db->syncQueue.add(entry), 3);
  db->syncQueue.remove(3);
  EXPECT_EQ(db->syncQueue.add(entry), 4);
  db->syncQueue.bulk_remove({1, 2, 4});
  EXPECT_EQ(db->syncQueue.count(), 0u);
  // With every row gone the counter still goes on at 5, and clear does not reset it either, so the
  // following bulk add gets 6 and 7 in input order.
  EXPECT_EQ(db->syncQueue.put(entry), 5);  // put without an id also takes a new one
  db->syncQueue.clear();
  EXPECT_EQ(db->syncQueue.bulk_add({entry, entry}), (std::vector<json>{6, 7}));
  // A record read back carries its id; putting it back keeps the id.
  json read = *db->syncQueue.get(7);
  EXPECT_EQ(read["id"], 7);
  read["retry_count"] = 1;
  EXPECT_EQ(db->syncQueue.put(read), 7);
  EXPECT_EQ((*db->syncQueue.get(7))["retry_count"], 1);
  // The read-back record carries id 7, so adding it collides with itself: add refuses where put
  // replaced.
  EXPECT_EQ(code_of([&] { db->syncQueue.add(read); }), codes::kDuplicateKey);
  // The counter survives a restart.
  auto path = db->path();
  // Closing and reopening the same file still gives 8, so the counter outlives the connection.
  db.reset();
  db = BrindleDB::open(path);
  EXPECT_EQ(db->syncQueue.add(entry), 8);
}

// Setting deleted_at is an ordinary update: get still returns the note with its other fields, and
// count still includes it.
TEST_F(TableTest, ASoftDeletedNoteStaysInItsTableAndReadableByKey) {
  json note = {{"id", new_uuid_v4()}, {"user_id", new_uuid_v4()}, {"title", "Brouillon"},
               {"created_at", "2026-03-15T09:00:00.000Z"}, {"updated_at", "2026-03-15T09:00:00.000Z"},
               {"synced", false}};
  db->notes.add(note);
  EXPECT_TRUE(db->notes.update(note["id"], {{"deleted_at", "2026-03-16T10:00:00.000Z"}, {"synced", false}}));
  auto read = db->notes.get(note["id"]);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["deleted_at"], "2026-03-16T10:00:00.000Z");
  EXPECT_EQ((*read)["title"], "Brouillon");
  EXPECT_EQ(db->notes.count(), 1u);
}

TEST_F(TableTest, WhatIsWrittenIsWhatIsReadBack) {
  json task = make_task(new_uuid_v4(), "in-progress");
  task["due_date"] = "2026-03-20T19:00:00+02:00";  // kept as written; indexed as 17:00Z
  task["description"] = "Ligne 1\nLigne 2 \"citée\" — ✓ 🚀";
  task["tags"] = {"a", "b"};
  task["metadata"] = {{"source", {{"kind", "github"}, {"numbers", {1, -2, 3.25, 1e300}}}}, {"empty", json::object()}};
  // Integers beyond what a double holds exactly, and the largest unsigned 64-bit value, must come
  // back unchanged.
  task["big"] = 9007199254740993LL;
  task["unsigned"] = 18446744073709551615ULL;
  task["nothing"] = nullptr;
  task["blank"] = "";
  db->tasks.put(task);
  // Equality with the written JSON covers quotes, newlines and non-ASCII text, nested objects, an
  // empty object, null and empty text.
  EXPECT_EQ(*db->tasks.get(task["id"]), task);
  EXPECT_EQ(db->tasks.all(), std::vector<json>{task});
  // The query uses the UTC form with milliseconds, not the offset form stored, so a match shows
  // the index holds the normalised moment.
  auto due = db->tasks.query(Query::where("due_date").equals("2026-03-20T17:00:00.000Z"));
  EXPECT_EQ(due, std::vector<json>{task});
  // An update changes the named fields and keeps every other, unknown ones included.
  ASSERT_TRUE(db->tasks.update(task["id"], {{"status", "done"}, {"completed_at", "2026-03-21T08:00:00.000Z"}}));
  json expected = task;
  expected["status"] = "done";
  expected["completed_at"] = "2026-03-21T08:00:00.000Z";
  EXPECT_EQ(*db->tasks.get(task["id"]), expected);
  // No record counts as in-progress after the update, so the status index followed the change.
  EXPECT_EQ(db->tasks.count(Query::where("status").equals("in-progress")), 0u);
}

TEST_F(TableTest, UpdateOfAnAbsentKeyChangesNothingAndAnUpdateCannotMoveTheKey) {
  json task = make_task(new_uuid_v4(), "todo");
  db->tasks.add(task);
  // update returns false for a key not in the table and writes nothing.
  EXPECT_FALSE(db->tasks.update(new_uuid_v4(), {{"status", "done"}}));
  EXPECT_EQ(db->tasks.count(), 1u);
  // A patch that would change the id, carries an unreadable moment or is not an object is refused
  // with kInvalidRecord, and the stored record stays equal to what was added.
  EXPECT_EQ(code_of([&] { db->tasks.update(task["id"], {{"id", new_uuid_v4()}}); }), codes::kInvalidRecord);
  EXPECT_EQ(code_of([&] { db->tasks.update(task["id"], {{"due_date", "banana"}}); }), codes::kInvalidRecord);
  EXPECT_EQ(code_of([&] { db->tasks.update(task["id"], json::array()); }), codes::kInvalidRecord);
  EXPECT_EQ(*db->tasks.get(task["id"]), task);
}

// One look-up: a label for failure output, the query, and the titles expected in the order query
// returns them.
struct LookupCase {
  const char* what;
  Query query;
  std::vector<std::string> titles;  // expected, in order
};

TEST_F(TableTest, IndexLookUpsFindTheRightRecordsInIndexOrder) {
  const std::string u1 = "11111111-1111-4111-8111-111111111111";
  const std::string u2 = "22222222-2222-4222-8222-222222222222";
  const std::string board = new_uuid_v4(), col_a = new_uuid_v4(), col_b = new_uuid_v4();
  // Builds a task whose fixed id ends in id_tail, so key order runs 01 to 06, then merges extra
  // over the base fields; extra may override synced.
  auto task = [&](std::string id_tail, std::string title, std::string user, std::string status, json extra) {
    json t = {{"id", "00000000-0000-4000-8000-0000000000" + id_tail}, {"title", title}, {"user_id", user},
              {"status", status}, {"synced", false}};
    t.update(extra);
    return t;
  };
  db->tasks.bulk_put({
      task("01", "A", u1, "todo", {{"due_date", "2026-03-10T09:00:00.000Z"}, {"priority", "high"}, {"synced", true}}),
      task("02", "B", u1, "todo", {{"due_date", "2026-03-12T09:00:00.000Z"}, {"priority", "low"}}),
      task("03", "C", u1, "done", {{"due_date", "2026-03-11T09:00:00.000Z"}, {"board_id", board},
                                   {"column_id", col_a}, {"board_position", 2}}),
      task("04", "D", u2, "todo", {{"board_id", board}, {"column_id", col_a}, {"board_position", 1.5}}),
      task("05", "E", u2, "done", {{"due_date", "2026-03-12T09:00:00.000Z"}, {"board_id", board},
                                   {"column_id", col_b}, {"board_position", 0.5}}),
      task("06", "F", u1, "in-progress", {{"due_date", nullptr}, {"parent_task_id", nullptr}}),
  });
  // By due moment, A comes first, then C, while B and E share the latest, so index order is A, C,
  // B, E with the tie broken by key, 02 before 05. D has no due_date and F a null one, so neither
  // shows in due_date look-ups. The bound 11:00+02:00 is 09:00Z, C's own moment, so strict below
  // keeps only A. Board positions are E 0.5, D 1.5, C 2.
  const std::vector<LookupCase> cases = {
      {"equal", Query::where("status").equals("todo"), {"A", "B", "D"}},
      {"any of", Query::where("status").any_of({"done", "in-progress"}), {"C", "E", "F"}},
      {"above a moment", Query::where("due_date").above("2026-03-11T09:00:00.000Z"), {"B", "E"}},
      {"at or above", Query::where("due_date").above_or_equal("2026-03-11T09:00:00.000Z"), {"C", "B", "E"}},
      {"below, offset form", Query::where("due_date").below("2026-03-11T11:00:00+02:00"), {"A"}},
      {"below or equal, in ms", Query::where("due_date").below_or_equal(1773306000000), {"A", "C", "B", "E"}},
      {"between", Query::where("due_date").between("2026-03-10T09:00:00.000Z", "2026-03-12T09:00:00.000Z"),
       {"A", "C"}},
      {"index order, only records that have the field", Query::where("due_date"), {"A", "C", "B", "E"}},
      {"reverse and limit", Query::where("due_date").reversed().take(2), {"E", "B"}},
      {"offset", Query::where("due_date").skip(1).take(2), {"C", "B"}},
      {"boolean true", Query::where("synced").equals(true), {"A"}},
      {"boolean false", Query::where("synced").equals(false), {"B", "C", "D", "E", "F"}},
      {"number above", Query::where("board_position").above(1), {"D", "C"}},
      {"compound equal", Query::where("[user_id+status]").equals({u1, "todo"}), {"A", "B"}},
      {"compound without brackets", Query::where("user_id+status").equals({u2, "done"}), {"E"}},
      {"compound any of", Query::where("[user_id+status]").any_of(json::array({json::array({u1, "done"}), json::array({u2, "todo"})})), {"C", "D"}},
      {"compound range", Query::where("[user_id+due_date]").between({u1, "2026-03-11T00:00:00.000Z"},
                                                                     {u1, "2026-12-31T00:00:00.000Z"}),
       {"C", "B"}},
      {"compound, ordered by another index",
       Query::where("[board_id+column_id]").equals({board, col_a}).order("board_position"), {"D", "C"}},
      {"ordered by an index", Query{}.order("board_position"), {"E", "D", "C"}},
      {"by key", Query::where("id").any_of({"00000000-0000-4000-8000-000000000005",
                                            "00000000-0000-4000-8000-000000000002"}),
       {"B", "E"}},
      {"key order, reversed", Query{}.reversed().take(2), {"F", "E"}},
      {"filter with limit", Query::where("user_id").equals(u1).where_filter([](const json& r) {
         // u1's records come in key order A, B, C, F; dropping A before take(2) leaves B and C, so
         // the limit counts only records that pass the filter.
         return r["title"] != "A";
       }).take(2),
       {"B", "C"}},
      {"nothing matches", Query::where("priority").equals("medium"), {}},
      {"empty any of", Query::where("status").any_of(json::array()), {}},
  };
  for (const LookupCase& c : cases) {
    std::vector<std::string> titles;
    // Titles are gathered in the order query returns them, so each case checks order as well as
    // membership.
    for (const json& r : db->tasks.query(c.query)) titles.push_back(r["title"]);
    EXPECT_EQ(titles, c.titles) << c.what;
    // For cases that filter or page, the expected titles are not the full match, so count is
    // checked only for plain look-ups.
    if (!c.query.filter && !c.query.limit && !c.query.offset) {
      EXPECT_EQ(db->tasks.count(c.query), c.titles.size()) << c.what;
    }
  }
  // first on the reversed due_date order yields the last record of A, C, B, E, which is E.
  auto first = db->tasks.first(Query::where("due_date").reversed());
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["title"], "E");

  // Booleans and integers of another table, through compound indexes.
  db->tags.bulk_add({{{"id", new_uuid_v4()}, {"user_id", u1}, {"name", "work"}, {"usage_count", 3}, {"is_favorite", true}},
                     {{"id", new_uuid_v4()}, {"user_id", u1}, {"name", "home"}, {"usage_count", 7}, {"is_favorite", false}}});
  // work is the favourite with usage 3 and home has 7, so above {u1, 5} finds home; booleans and
  // integers work as parts of a compound key.
  EXPECT_EQ(db->tags.query(Query::where("[user_id+is_favorite]").equals({u1, true}))[0]["name"], "work");
  EXPECT_EQ(db->tags.query(Query::where("[user_id+usage_count]").above({u1, 5}))[0]["name"], "home");
}

TEST_F(TableTest, ScanSeesEveryRecordEvenWhenItsPredicateQueriesTheSameTable) {
  for (int i = 0; i < 5; ++i) db->tasks.add(make_task(new_uuid_v4(), i % 2 ? "todo" : "done", i));
  int inner_calls = 0;
  // The predicate runs a second scan of the same table while the outer one is still reading. Inner
  // scans match nothing, so each call adds 0 + 1, and inner_calls ends as the number of predicate
  // calls: one per record, 5.
  auto found = db->tasks.scan([&](const json& r) {
    // Same query shape as the scan itself, while the scan's statement is still running.
    inner_calls += static_cast<int>(db->tasks.scan([](const json&) { return false; }).size()) + 1;
    return r["status"] == "todo";
  });
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(inner_calls, 5);
}

TEST_F(TableTest, BadRecordsAreRefusedAndNothingIsWritten) {
  json good = make_task(new_uuid_v4(), "todo");
  db->tasks.add(good);
  // Builds an otherwise valid task with changes merged over it, so each case differs from a good
  // record in only the fields it names.
  auto with = [&](json changes) {
    json t = make_task(new_uuid_v4(), "todo");
    t.update(changes);
    return t;
  };
  json no_id = make_task(new_uuid_v4(), "todo");
  no_id.erase("id");
  const json queue_entry = {{"entity_type", "task"}, {"entity_id", "x"}, {"operation", "create"},
                            {"timestamp", "2026-03-15T09:00:00.000Z"}, {"retry_count", 0}};
  auto entry_with = [&](json changes) {
    json e = queue_entry;
    e.update(changes);
    return e;
  };
  struct Case {
    const char* table;
    json record;
  };
  // Each record is wrong in one way: not an object; an id that is missing, null, not text, not in
  // uuid form or empty; a due_date that is unreadable, a number or without a zone; an indexed
  // field of the wrong type; text that is not valid UTF-8; a usage_count that is not an integer;
  // or a queue field of the wrong kind.
  const std::vector<Case> cases = {
      {"tasks", json::array({1, 2})},
      {"tasks", "a task"},
      {"tasks", no_id},
      {"tasks", with({{"id", nullptr}})},
      {"tasks", with({{"id", 42}})},
      {"tasks", with({{"id", "task-1"}})},
      {"tasks", with({{"id", ""}})},
      {"tasks", with({{"due_date", "banana"}})},
      {"tasks", with({{"due_date", 1773306000000}})},
      {"tasks", with({{"due_date", "2026-03-15T09:00:00"}})},
      {"tasks", with({{"synced", "yes"}})},
      {"tasks", with({{"synced", 1}})},
      {"tasks", with({{"status", 5}})},
      {"tasks", with({{"user_id", {{"id", "u"}}}})},
      {"tasks", with({{"board_position", "x"}})},
      {"tasks", with({{"description", std::string("\xff\xfe bad utf-8")}})},
      {"tags", {{"id", new_uuid_v4()}, {"user_id", "u"}, {"name", "n"}, {"usage_count", "x"}}},
      {"tags", {{"id", new_uuid_v4()}, {"user_id", "u"}, {"name", "n"}, {"usage_count", 1.5}}},
      {"syncQueue", entry_with({{"id", "abc"}})},
      {"syncQueue", entry_with({{"id", 0}})},
      {"syncQueue", entry_with({{"id", -3}})},
      {"syncQueue", entry_with({{"retry_count", "x"}})},
      {"syncQueue", entry_with({{"timestamp", "yesterday"}})},
  };
  for (const Case& c : cases) {
    Table& table = db->table(c.table);
    std::size_t before = table.count();
    // A valid record ahead of the bad one in a bulk call must not stay behind either.
    json valid = std::string(c.table) == "syncQueue" ? entry_with(json::object()) : with(json::object());
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"add", [&] { table.add(c.record); }},
        {"put", [&] { table.put(c.record); }},
        {"bulk add", [&] { table.bulk_add({valid, c.record}); }},
        {"bulk put", [&] { table.bulk_put({valid, c.record}); }},
    };
    // The record is dumped with the replace handler, so the failure message prints even for the
    // invalid UTF-8 case, where a strict dump would throw.
    for (const auto& [name, call] : calls)
      EXPECT_EQ(code_of(call), codes::kInvalidRecord)
          << c.table << " " << name << ": " << c.record.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(table.count(), before) << c.table;
  }
  // The earlier good record survives every refusal unchanged.
  EXPECT_EQ(*db->tasks.get(good["id"]), good);
  // The message names the table and the field.
  try {
    db->tasks.put(with({{"due_date", "banana"}}));
  } catch (const Error& e) {
    // The error text names table and field joined by a dot.
    EXPECT_NE(std::string(e.what()).find("tasks.due_date"), std::string::npos) << e.what();
  }
}

TEST_F(TableTest, QueriesNamingUnknownIndexesOrWrongValuesAreRefused) {
  db->tasks.add(make_task(new_uuid_v4(), "todo"));
  // The cases cover names that are not an index of the table, names and orders carrying SQL text,
  // compound values of the wrong shape, values of the wrong type for the index, a look-up with no
  // index named, a key of the wrong kind for the table, and a table name that does not exist.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"unindexed field", [&] { db->tasks.query(Query::where("title").equals("x")); }},
      {"injection in an index name",
       [&] { db->tasks.query(Query::where("status\" = 'todo'; DROP TABLE tasks; --").equals("x")); }},
      {"injection in an order", [&] { db->tasks.query(Query{}.order("1; DROP TABLE tasks")); }},
      {"compound of the wrong length", [&] { db->tasks.query(Query::where("[user_id+status]").equals({"u"})); }},
      {"compound given a scalar", [&] { db->tasks.query(Query::where("[user_id+status]").equals("u")); }},
      {"moment that is not one", [&] { db->tasks.query(Query::where("due_date").above("banana")); }},
      {"null value", [&] { db->tasks.query(Query::where("status").equals(nullptr)); }},
      {"text for a boolean", [&] { db->tasks.query(Query::where("synced").equals("false")); }},
      {"any of without a list", [&] { db->tasks.query(Query::where("status").any_of("todo")); }},
      {"look-up without an index", [&] { db->tasks.query(Query{}.equals("todo")); }},
      {"integer key on a uuid table", [&] { db->tasks.get(5); }},
      {"text key on a counter table", [&] { db->syncQueue.get("5"); }},
      {"unknown table", [&] { db->table("tasks; DROP TABLE notes"); }},
  };
  for (const auto& [what, call] : cases) EXPECT_EQ(code_of(call), codes::kInvalidQuery) << what;
  // These counts show that none of the refused calls changed tasks or notes.
  EXPECT_EQ(db->tasks.count(), 1u);
  EXPECT_EQ(db->notes.count(), 0u);
}

TEST_F(TableTest, BulkCallsAndClear) {
  std::vector<json> tasks;
  for (int i = 0; i < 10; ++i) tasks.push_back(make_task(new_uuid_v4(), i < 4 ? "done" : "todo", i));
  // bulk_add returns the keys in input order.
  auto keys = db->tasks.bulk_add(tasks);
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys[3], tasks[3]["id"]);
  tasks[0]["title"] = "changed";
  // One existing and one new record: the first is replaced and the second added, 10 + 1 = 11.
  db->tasks.bulk_put({tasks[0], make_task(new_uuid_v4(), "todo")});
  EXPECT_EQ(db->tasks.count(), 11u);
  EXPECT_EQ((*db->tasks.get(tasks[0]["id"]))["title"], "changed");
  db->tasks.bulk_remove({tasks[1]["id"], tasks[2]["id"], new_uuid_v4()});  // an absent key is no error
  EXPECT_EQ(db->tasks.count(), 9u);
  // Tasks 0 to 3 were done and 1 and 2 are already gone, so 0 (retitled, still done) and 3 are
  // removed: 9 - 2 = 7.
  EXPECT_EQ(db->tasks.remove_where(Query::where("status").equals("done")), 2u);
  EXPECT_EQ(db->tasks.count(), 7u);
  db->tasks.remove(tasks[9]["id"]);
  // Removing a key that is already gone is no error; the count drops only once, to 6.
  db->tasks.remove(tasks[9]["id"]);
  EXPECT_EQ(db->tasks.count(), 6u);
  db->tasks.clear();
  EXPECT_EQ(db->tasks.count(), 0u);
  EXPECT_TRUE(db->tasks.all().empty());
}

TEST_F(TableTest, ARecordAndItsQueueEntryCommitTogetherOrNotAtAll) {
  json task = make_task(new_uuid_v4(), "todo");
  json entry = {{"entity_type", "task"}, {"entity_id", task["id"]}, {"operation", "create"}, {"data", task},
                {"timestamp", "2026-03-15T09:00:00.000Z"}, {"retry_count", 0}};
  // Fails after both writes: neither stays.
  EXPECT_THROW(db->transaction([&] {
    db->tasks.put(task);
    db->syncQueue.add(entry);
    // The exception reaches the caller after both writes were rolled back, so both tables stay
    // empty.
    throw std::runtime_error("backend answered 500");
  }),
               std::runtime_error);
  EXPECT_EQ(db->tasks.count(), 0u);
  EXPECT_EQ(db->syncQueue.count(), 0u);

  // transaction returns the lambda's result, here the new queue id, once both writes are
  // committed.
  auto id = db->transaction([&] {
    db->tasks.put(task);
    return db->syncQueue.add(entry);
  });
  EXPECT_TRUE(db->tasks.get(task["id"]));
  EXPECT_TRUE(db->syncQueue.get(id));

  // A failing bulk call inside a transaction undoes only itself when the caller goes on...
  json second = make_task(new_uuid_v4(), "todo");
  db->transaction([&] {
    db->tasks.put(second);
    // EXPECT_THROW catches the bulk call's error inside the lambda, so the transaction commits:
    // second is kept and the bulk's new task is not, leaving task and second, 2 records.
    EXPECT_THROW(db->tasks.bulk_add({make_task(new_uuid_v4(), "todo"), task}), Error);
  });
  EXPECT_TRUE(db->tasks.get(second["id"]));
  EXPECT_EQ(db->tasks.count(), 2u);

  // ...and an inner transaction that committed is still undone when the outer one fails.
  json third = make_task(new_uuid_v4(), "todo");
  EXPECT_THROW(db->transaction([&] {
    // The inner transaction returns normally, yet the outer failure discards third as well as
    // undoing the removal of task.
    db->transaction([&] { db->tasks.put(third); });
    db->tasks.remove(task["id"]);
    throw std::runtime_error("later step failed");
  }),
               std::runtime_error);
  EXPECT_FALSE(db->tasks.get(third["id"]));
  EXPECT_TRUE(db->tasks.get(task["id"]));

  // The scope form.
  {
    // A Transaction dropped without commit rolls back when it goes out of scope.
    Transaction tx(db->sqlite());
    db->tasks.put(third);
  }
  EXPECT_FALSE(db->tasks.get(third["id"]));
  {
    Transaction tx(db->sqlite());
    db->tasks.put(third);
    // commit keeps the write, and afterwards the depth is back to zero, with no scope left open.
    tx.commit();
  }
  EXPECT_TRUE(db->tasks.get(third["id"]));
  EXPECT_EQ(db->sqlite().transaction_depth(), 0);
}

}  // namespace
}  // namespace brindle::store
