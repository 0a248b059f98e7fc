// REST over /rest/v1/: filters, order, pages, single rows, counts, writes and their error
// answers, always as the caller with row-level security.
#include <gmock/gmock.h>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;

// Four of Alice's tasks, with fixed ids and distinct values, let each case name its exact result
// rows. Bob owns nothing.
class RestTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
    // Four tasks of Alice with distinct values for every filtered column.
    json rows = json::array({
        {{"id", ids_[0]}, {"title", "Buy milk"}, {"status", "todo"}, {"priority", "high"},
         {"due_date", "2030-01-01T10:00:00Z"}, {"created_at", "2024-01-01T00:00:00Z"}},
        {{"id", ids_[1]}, {"title", "Write report"}, {"status", "in-progress"}, {"priority", nullptr},
         {"due_date", "2030-01-02T10:00:00Z"}, {"created_at", "2024-01-02T00:00:00Z"}},
        {{"id", ids_[2]}, {"title", "Call MILKman"}, {"status", "done"}, {"priority", "low"},
         {"due_date", nullptr}, {"created_at", "2024-01-03T00:00:00Z"}},
        {{"id", ids_[3]}, {"title", "Plan trip"}, {"status", "todo"}, {"priority", "medium"},
         {"due_date", "2030-01-04T10:00:00Z"}, {"created_at", "2024-01-04T00:00:00Z"}},
    });
    // Every row is stamped with Alice's id before the single array POST, which inserts all four at
    // once.
    for (auto& row : rows) row["user_id"] = alice_.id;
    auto r = post("/rest/v1/tasks", rows, alice());
    ASSERT_EQ(r.status, 201) << r.body;
  }

  // Both helpers build the auth headers for one user from that user's token.
  Headers alice() const { return as(alice_.token); }
  Headers bob() const { return as(bob_.token); }

  // Collects the "id" of each answer row in answer order. The answer must be an array of objects
  // that have an id.
  std::vector<std::string> ids_of(const HttpResponse& r) {
    std::vector<std::string> out;
    for (const auto& row : r.json()) out.push_back(row["id"]);
    return out;
  }
  // Counts every task directly through cluster(), not through the gateway, so writes that were
  // refused or rolled back can be checked.
  int task_count() { return std::stoi(*cluster().exec("SELECT count(*) FROM public.tasks").rows[0][0]); }

  User alice_, bob_;
  // ids_[i] is the id of seeded row i. Their created_at values rise with i, so order=created_at
  // gives 0, 1, 2, 3.
  std::vector<std::string> ids_{"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                                "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004"};
};

TEST_F(RestTest, FiltersOrderAndPagesSelectTheExpectedRows) {
  struct Case {
    std::string query;
    std::vector<int> expected;  // indexes into ids_, in answer order
  };
  const std::vector<Case> cases = {
      {"order=created_at.asc", {0, 1, 2, 3}},
      {"order=created_at.desc", {3, 2, 1, 0}},
      {"status=eq.todo&order=created_at", {0, 3}},
      {"status=neq.todo&order=created_at", {1, 2}},
      {"status=not.eq.todo&order=created_at", {1, 2}},
      {"priority=is.null", {1}},
      {"priority=not.is.null&order=created_at", {0, 2, 3}},
      {"status=in.(done,in-progress)&order=created_at", {1, 2}},
      {"id=in.()", {}},
      {"due_date=gte.2030-01-02T10:00:00Z&order=created_at", {1, 3}},
      {"due_date=lte.2030-01-02T10:00:00Z&order=created_at", {0, 1}},
      {"due_date=gt.2030-01-02T10:00:00Z", {3}},
      {"due_date=lt.2030-01-02T10:00:00Z", {0}},
      {"or=(status.eq.done,priority.eq.high)&order=created_at", {0, 2}},
      {"or=(status.eq.done,and(status.eq.todo,priority.eq.medium))&order=created_at", {2, 3}},
      {"order=due_date.desc.nullslast", {3, 1, 0, 2}},
      {"order=due_date.asc.nullsfirst", {2, 0, 1, 3}},
      {"order=created_at&limit=2", {0, 1}},
      {"order=created_at&limit=2&offset=1", {1, 2}},
      {"order=created_at&offset=3", {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Each query is appended after select=id&, so every answer row carries only its id.
    auto r = get("/rest/v1/tasks?select=id&" + c.query, alice());
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> expected;
    for (int i : c.expected) expected.push_back(ids_[i]);
    EXPECT_EQ(ids_of(r), expected);
  }
}

TEST_F(RestTest, IlikeMatchesWithoutRegardToCaseThroughTheView) {
  // "*" is the wildcard. *milk* matches "Buy milk" and, ignoring case, "Call MILKman", but no
  // other title.
  auto r = get("/rest/v1/tasks_decrypted?select=id,title&title=ilike.*milk*&order=created_at", alice());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{ids_[0], ids_[2]}));
  EXPECT_EQ(r.json()[1]["title"], "Call MILKman");
  // Values in `or` may use the same wildcard.
  r = get("/rest/v1/tasks_decrypted?select=id&or=(title.ilike.*report*,title.ilike.plan*)&order=created_at", alice());
  // *report* matches "Write report". plan* matches "Plan trip" from its first letter, ignoring
  // case.
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{ids_[1], ids_[3]}));
}

TEST_F(RestTest, SelectListsAndAliasesShapeTheRows) {
  // The alias state:status returns the status column under the key "state".
  auto r = get("/rest/v1/tasks?select=id,state:status&id=eq." + ids_[2], alice());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), json::array({{{"id", ids_[2]}, {"state", "done"}}}));
  // With no select, every column comes back, including tags, which is [] for a row inserted
  // without tags.
  r = get("/rest/v1/tasks?id=eq." + ids_[2], alice());
  EXPECT_TRUE(r.json()[0].contains("created_at"));
  EXPECT_TRUE(r.json()[0].contains("tags"));
  EXPECT_EQ(r.json()[0]["tags"], json::array());
}

TEST_F(RestTest, SingleObjectAnswersAndPGRST116) {
  // Asking for one object makes the answer a bare object for exactly one row. Zero rows or more
  // than one gives 406 with code PGRST116.
  const Headers single = with(alice(), {{"Accept", "application/vnd.pgrst.object+json"}});
  auto one = get("/rest/v1/tasks?select=id,status&id=eq." + ids_[1], single);
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.json(), (json{{"id", ids_[1]}, {"status", "in-progress"}}));

  auto none = get("/rest/v1/tasks?select=id&id=eq.00000000-0000-4000-8000-00000000ffff", single);
  EXPECT_EQ(none.status, 406);
  EXPECT_EQ(none.json()["code"], "PGRST116");
  EXPECT_THAT(none.json()["details"].get<std::string>(), ::testing::HasSubstr("0 rows"));

  auto many = get("/rest/v1/tasks?select=id&status=eq.todo", single);
  EXPECT_EQ(many.status, 406);
  EXPECT_EQ(many.json()["code"], "PGRST116");

  // A write asked for as one object that touches several rows is undone.
  auto patch = http().request("PATCH", "/rest/v1/tasks?status=eq.todo", R"({"color":"red"})",
                              with(single, {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}}));
  EXPECT_EQ(patch.status, 406);
  EXPECT_EQ(*cluster().exec("SELECT count(*) FROM tasks WHERE color = 'red'").rows[0][0], "0");
}

TEST_F(RestTest, ExactCountInContentRangeAlsoWithHead) {
  auto r = http().request("HEAD", "/rest/v1/tasks?select=*&status=eq.todo", "", with(alice(), {{"Prefer", "count=exact"}}));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("content-range"), "0-1/2");
  r = get("/rest/v1/tasks?select=id&order=created_at&limit=1&offset=1", with(alice(), {{"Prefer", "count=exact"}}));
  // With limit=1 and offset=1, the one returned row is at position 1 of 4.
  EXPECT_EQ(r.header("content-range"), "1-1/4");
  r = get("/rest/v1/tasks?select=id&status=eq.nothing", with(alice(), {{"Prefer", "count=exact"}}));
  EXPECT_EQ(r.header("content-range"), "*/0");
  // Bob counts none of Alice's rows.
  r = http().request("HEAD", "/rest/v1/tasks?select=*", "", with(bob(), {{"Prefer", "count=exact"}}));
  EXPECT_EQ(r.header("content-range"), "*/0");
}

TEST_F(RestTest, InsertReturnsTheRowAndDuplicatesAre23505) {
  json task = {{"id", "00000000-0000-4000-8000-000000000010"}, {"title", "New"}, {"status", "todo"},
               {"user_id", alice_.id}};
  auto r = post("/rest/v1/tasks?select=id,status", task, with(alice(), {{"Prefer", "return=representation"}}));
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json(), json::array({{{"id", task["id"]}, {"status", "todo"}}}));
  EXPECT_EQ(*cluster().exec("SELECT user_id::text FROM tasks WHERE id = $1", {task["id"].get<std::string>()}).rows[0][0],
            alice_.id);

  // One row asked for as one object: committed and answered as the object.
  auto one = post("/rest/v1/tasks?select=title", {{"title", "Single"}, {"user_id", alice_.id}},
                  with(alice(), {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}}));
  ASSERT_EQ(one.status, 201) << one.body;
  EXPECT_TRUE(one.json().is_object());
  // Six rows: four seeded, plus the two inserted just above.
  EXPECT_EQ(*cluster().exec("SELECT count(*) FROM tasks").rows[0][0], "6");

  auto minimal = post("/rest/v1/tasks", {{"title", "Quiet"}, {"user_id", alice_.id}}, alice());
  // Without return=representation, an insert answers 201 with an empty body.
  EXPECT_EQ(minimal.status, 201);
  EXPECT_TRUE(minimal.body.empty());

  auto dup = post("/rest/v1/tasks", task, alice());
  // Reusing the fixed id breaks the primary key, which answers 409 with the database code and
  // message, details and hint.
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(dup.json()["code"], "23505");
  for (const char* key : {"message", "details", "hint"}) EXPECT_TRUE(dup.json().contains(key)) << key;

  // A reference to a row that does not exist.
  auto dangling = post("/rest/v1/shares",
                       {{"shared_with_user_id", "00000000-0000-4000-8000-0000000000ff"}, {"resource_type", "task"},
                        {"resource_id", task["id"]}, {"owner_id", alice_.id}, {"permission", "read"}},
                       alice());
  // The share names a user id that no row has, so the foreign key answers 409 with 23503.
  EXPECT_EQ(dangling.status, 409) << dangling.body;
  EXPECT_EQ(dangling.json()["code"], "23503");
  // A value the table's checks refuse.
  auto invalid = post("/rest/v1/tasks", {{"title", "x"}, {"status", "someday"}, {"user_id", alice_.id}}, alice());
  // "someday" is not an allowed status, so the check constraint answers 400 with 23514.
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.json()["code"], "23514");
}

TEST_F(RestTest, UnknownColumnsAndTablesAreNamedErrors) {
  // "synced" is not a column. The gateway rejects it with PGRST204 and names the key in quotes in
  // the message.
  auto r = post("/rest/v1/tasks", {{"title", "x"}, {"synced", false}}, alice());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "PGRST204");
  EXPECT_THAT(r.json()["message"].get<std::string>(), ::testing::HasSubstr("'synced'"));

  r = get("/rest/v1/no_such_table?select=*", alice());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["code"], "PGRST205");

  r = get("/rest/v1/tasks?select=nope", alice());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "42703");
  r = get("/rest/v1/tasks?nope=eq.1", alice());
  EXPECT_EQ(r.status, 400);

  // A malformed uuid fails the database cast with 22P02. The final count shows the refused insert
  // above added nothing.
  r = get("/rest/v1/tasks?id=eq.not-a-uuid", alice());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "22P02");
  EXPECT_EQ(task_count(), 4);
}

TEST_F(RestTest, UpsertMergesOnThePrimaryKeyAndOnConflict) {
  json rows = json::array({{{"id", ids_[0]}, {"title", "Buy oat milk"}, {"status", "done"}, {"user_id", alice_.id}},
                           {{"id", "00000000-0000-4000-8000-000000000020"}, {"title", "Fresh"}, {"status", "todo"},
                            {"user_id", alice_.id}}});
  // merge-duplicates updates seeded row 0 in place and inserts the new id. Both rows come back,
  // and the count goes from 4 to 5.
  auto r = post("/rest/v1/tasks", rows,
                with(alice(), {{"Prefer", "resolution=merge-duplicates,return=representation"}}));
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json().size(), 2u);
  auto back = get("/rest/v1/tasks_decrypted?select=title,status&id=eq." + ids_[0], alice());
  EXPECT_EQ(back.json(), json::array({{{"title", "Buy oat milk"}, {"status", "done"}}}));
  EXPECT_EQ(task_count(), 5);

  // ignore-duplicates on id leaves the existing row untouched, yet the answer is still 201.
  r = post("/rest/v1/tasks?on_conflict=id", {{"id", ids_[1]}, {"title", "again"}, {"user_id", alice_.id}},
           with(alice(), {{"Prefer", "resolution=ignore-duplicates"}}));
  EXPECT_EQ(r.status, 201);
  back = get("/rest/v1/tasks_decrypted?select=title&id=eq." + ids_[1], alice());
  EXPECT_EQ(back.json()[0]["title"], "Write report");
}

TEST_F(RestTest, PatchAndDeleteApplyTheirFilters) {
  auto r = http().request("PATCH", "/rest/v1/tasks?status=eq.todo&select=id", R"({"color":"blue"})",
                          with(alice(), {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json().size(), 2u);
  EXPECT_EQ(*cluster().exec("SELECT count(*) FROM tasks WHERE color = 'blue'").rows[0][0], "2");

  r = http().request("PATCH", "/rest/v1/tasks?id=eq." + ids_[2], R"({"status":"todo"})",
                     with(alice(), {{"Content-Type", "application/json"}}));
  // The same kind of write without return=representation answers 204.
  EXPECT_EQ(r.status, 204);

  // The DELETE returns the removed row, leaving 3 tasks.
  r = http().request("DELETE", "/rest/v1/tasks?id=eq." + ids_[3], "", with(alice(), {{"Prefer", "return=representation"}}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(ids_of(r), std::vector<std::string>{ids_[3]});
  EXPECT_EQ(task_count(), 3);
}

TEST_F(RestTest, AnotherUserCanNeitherReadNorChangeTheRows) {
  // Row-level security hides every one of Alice's rows from Bob, in the table and in the view
  // alike.
  EXPECT_EQ(get("/rest/v1/tasks?select=id", bob()).json(), json::array());
  EXPECT_EQ(get("/rest/v1/tasks_decrypted?select=id&id=eq." + ids_[0], bob()).json(), json::array());

  auto r = http().request("PATCH", "/rest/v1/tasks?id=eq." + ids_[0], R"({"status":"done"})",
                          with(bob(), {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}}));
  // Bob's PATCH matches no row he can see, so it returns [] and changes nothing.
  EXPECT_EQ(r.json(), json::array());
  r = http().request("DELETE", "/rest/v1/tasks?id=eq." + ids_[0], "", bob());
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(*cluster().exec("SELECT status FROM tasks WHERE id = $1", {ids_[0]}).rows[0][0], "todo");
  EXPECT_EQ(task_count(), 4);

  // Writing a row in Alice's name is refused by the policy.
  r = post("/rest/v1/tasks", {{"title", "forged"}, {"user_id", alice_.id}}, bob());
  // Bob inserting a row with Alice's user_id breaks the insert policy, which answers 403 with
  // 42501.
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(r.json()["code"], "42501");
  // An upsert onto Alice's row does not take it over.
  r = post("/rest/v1/tasks", {{"id", ids_[0]}, {"title", "mine now"}, {"user_id", bob_.id}},
           with(bob(), {{"Prefer", "resolution=merge-duplicates"}}));
  // Any answer but 201 passes, as long as the owner of row 0 stays Alice.
  EXPECT_NE(r.status, 201);
  EXPECT_EQ(*cluster().exec("SELECT user_id::text FROM tasks WHERE id = $1", {ids_[0]}).rows[0][0], alice_.id);

  // Signed out: nothing to read, and writes are 401.
  r = post("/rest/v1/tasks", {{"title", "anon"}, {"user_id", alice_.id}}, anon());
  // The anon headers have no user token, so the write answers 401 and no row is added.
  EXPECT_EQ(r.status, 401) << r.body;
  EXPECT_EQ(task_count(), 4);
}

TEST_F(RestTest, HostileInputIsRefusedAndChangesNothing) {
  const std::vector<std::string> targets = {
      "/rest/v1/tasks?select=" + url_encode("id;DROP TABLE tasks"),
      "/rest/v1/tasks?select=" + url_encode("id,(select 1)"),
      "/rest/v1/tasks?select=" + url_encode("id\"; DROP TABLE tasks; --"),
      "/rest/v1/tasks?order=" + url_encode("id;DELETE FROM tasks"),
      "/rest/v1/tasks?order=" + url_encode("id.desc,(SELECT 1)"),
      "/rest/v1/tasks?" + url_encode("id) OR (1=1") + "=eq.x",
      "/rest/v1/tasks?status=" + url_encode("sql.1; DROP TABLE tasks"),
      "/rest/v1/tasks?or=" + url_encode("(status.eq.todo) OR 1=1 --"),
      "/rest/v1/tasks?limit=" + url_encode("1;DROP TABLE tasks"),
      "/rest/v1/" + url_encode("tasks; DROP TABLE tasks"),
      "/rest/v1/tasks?select=" + url_encode("id::text"),
  };
  // Each hostile select, order, filter name, operator, or-tree, limit or table name must be
  // refused with 400 or 404 and a JSON message.
  for (const auto& t : targets) {
    SCOPED_TRACE(t);
    auto r = get(t, bob());
    EXPECT_TRUE(r.status == 400 || r.status == 404) << r.status << " " << r.body;
    EXPECT_TRUE(r.json().is_object() && r.json().contains("message")) << r.body;
  }
  // SQL in a value is only ever a value.
  auto r = get("/rest/v1/tasks?select=id&status=eq." + url_encode("todo' OR '1'='1"), alice());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), json::array());
  r = post("/rest/v1/tasks", {{"title", "'); DROP TABLE tasks; --"}, {"user_id", alice_.id}}, alice());
  // The hostile title is stored as text. This is the fifth row in the final count.
  EXPECT_EQ(r.status, 201);

  // Body keys naming no column, malformed JSON, and oversized bodies.
  r = post("/rest/v1/tasks", {{"title\" text); DROP TABLE tasks; --", "x"}}, alice());
  EXPECT_EQ(r.status, 400);
  r = http().request("POST", "/rest/v1/tasks", "{\"title\": ", with(alice(), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "PGRST102");
  // A JSON array of numbers has no row objects, so it is refused.
  r = http().request("POST", "/rest/v1/tasks", "[1,2]", with(alice(), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(r.status, 400);
  // One row whose title is 200 KiB of 'x' must exceed the body limit. The gateway answers 413 with
  // a JSON object.
  std::string huge = json::array({{{"title", std::string(200 * 1024, 'x')}}}).dump();
  r = http().request("POST", "/rest/v1/tasks", huge, with(alice(), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(r.json().is_object());

  EXPECT_EQ(task_count(), 5);  // the four seeded rows and the one with a hostile title
}

TEST_F(RestTest, FunctionsTakeNamedArgumentsAndAnswerJson) {
  // Four test functions, granted to authenticated, cover scalar, set-returning, array and void
  // results.
  cluster().exec(R"SQL(
    CREATE OR REPLACE FUNCTION public.gateway_test_add(a integer, b integer DEFAULT 10) RETURNS integer
      LANGUAGE sql AS $$ SELECT a + b $$;
    CREATE OR REPLACE FUNCTION public.gateway_test_mine(p_status text) RETURNS SETOF public.tasks
      LANGUAGE sql STABLE AS $$ SELECT * FROM public.tasks WHERE status = p_status ORDER BY created_at $$;
    CREATE OR REPLACE FUNCTION public.gateway_test_tags(p_tags text[]) RETURNS text[]
      LANGUAGE sql AS $$ SELECT array_append(p_tags, 'end') $$;
    CREATE OR REPLACE FUNCTION public.gateway_test_nothing() RETURNS void LANGUAGE sql AS $$ SELECT $$;
    GRANT EXECUTE ON FUNCTION public.gateway_test_add(integer, integer), public.gateway_test_mine(text),
      public.gateway_test_tags(text[]), public.gateway_test_nothing() TO authenticated;)SQL");
  auto r = post("/rest/v1/rpc/gateway_test_add", {{"a", 2}, {"b", 3}}, alice());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), 5);
  // b defaults to 10, so a = 2 alone gives 12.
  EXPECT_EQ(post("/rest/v1/rpc/gateway_test_add", {{"a", 2}}, alice()).json(), 12);
  r = post("/rest/v1/rpc/gateway_test_mine", {{"p_status", "todo"}}, alice());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{ids_[0], ids_[3]}));
  // Row-level security applies inside functions too.
  EXPECT_EQ(post("/rest/v1/rpc/gateway_test_mine", {{"p_status", "todo"}}, bob()).json(), json::array());
  r = post("/rest/v1/rpc/gateway_test_tags", {{"p_tags", {"a", "b"}}}, alice());
  EXPECT_EQ(r.json(), json::array({"a", "b", "end"}));
  EXPECT_EQ(post("/rest/v1/rpc/gateway_test_nothing", json::object(), alice()).status, 200);

  // No function takes an argument named "nope", so the lookup answers 404 with PGRST202.
  r = post("/rest/v1/rpc/gateway_test_add", {{"nope", 1}}, alice());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["code"], "PGRST202");
  r = post("/rest/v1/rpc/gateway_test_add", {{"a", "x'; DROP TABLE tasks; --"}}, alice());
  // A string where an integer is expected is refused with 400, and the task count shows nothing
  // ran.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(task_count(), 4);
}

TEST_F(RestTest, ATableThatChangesShapeKeepsAnswering) {
  cluster().exec(R"SQL(
    DROP TABLE IF EXISTS public.gateway_test_shape;
    CREATE TABLE public.gateway_test_shape (id integer PRIMARY KEY, a text);
    INSERT INTO public.gateway_test_shape VALUES (1, 'one');
    GRANT SELECT ON public.gateway_test_shape TO authenticated;)SQL");
  // Several rounds, so every pooled connection has the statement prepared.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(get("/rest/v1/gateway_test_shape?select=*", alice()).status, 200);
  // The column is added directly in the database while the gateway keeps its connections.
  cluster().exec("ALTER TABLE public.gateway_test_shape ADD COLUMN b text DEFAULT 'new'");
  for (int i = 0; i < 20; ++i) {
    auto r = get("/rest/v1/gateway_test_shape?select=*", alice());
    ASSERT_EQ(r.status, 200) << r.body;
    // Every later answer must include the new column with its default value.
    EXPECT_EQ(r.json()[0]["b"], "new");
  }
  // An ASSERT failure returns before this DROP. The DROP IF EXISTS at the start clears any table
  // left behind.
  cluster().exec("DROP TABLE public.gateway_test_shape");
}

TEST_F(RestTest, TokensThatAreTamperedExpiredOrOfAnotherRoleAreRefused) {
  // Every refused token must get 401 with a JSON message.
  auto refused = [&](const Headers& h) {
    auto r = get("/rest/v1/tasks?select=id", h);
    EXPECT_EQ(r.status, 401) << r.body;
    EXPECT_TRUE(r.json().contains("message"));
  };
  std::string token = alice_.token;
  // Payload swapped for Bob's, signature kept.
  auto parts_of = [](const std::string& t) {
    // Splits at the first and last '.'. For "h.p.s" this gives "h", "p" and "s", so payloads can
    // be swapped below.
    auto a = t.find('.'), b = t.rfind('.');
    return std::array<std::string, 3>{t.substr(0, a), t.substr(a + 1, b - a - 1), t.substr(b + 1)};
  };
  auto a = parts_of(token), b = parts_of(bob_.token);
  // Alice's header and signature with Bob's payload, so the signature no longer matches.
  refused(as(a[0] + "." + b[1] + "." + a[2]));
  // Replaces the last two characters of the signature. A final 'A' becomes "BB" and anything else
  // becomes "AA", so the last character always changes.
  refused(as(token.substr(0, token.size() - 2) + (token.back() == 'A' ? "BB" : "AA")));
  refused(as(token_for(alice_.id, -10)));                   // expired
  refused(as(token_for(alice_.id, 3600, "postgres")));      // not a REST role
  refused(as(token_for(alice_.id, 3600, "supabase_admin")));
  refused(as("eyJhbGciOiJub25lIn0." + b[1] + "."));         // alg none
  // Well-formed claims signed with a secret other than the gateway's.
  refused(as(gateway::jwt::sign({{"sub", alice_.id}, {"role", "authenticated"}}, "another-secret-another-secret-xx")));
  refused({{"Authorization", "Bearer " + token}, {"apikey", "not-the-key"}});
  refused({});  // no key at all
  refused({{"Authorization", "Bearer " + token}});  // a user token is not a public key
  // The anon key alone is the signed-out role: it reaches the database, which refuses the table.
  auto r = get("/rest/v1/tasks?select=id", {{"Authorization", "Bearer " + anon_key()}});
  EXPECT_EQ(r.json()["code"], "42501");
}

}  // namespace
}  // namespace brindle::testing
