// Hostile REST input: identifiers, select lists, order, on_conflict, filter values, or=(...)
// trees, JSON bodies with odd keys, very long and deeply nested values, NUL bytes and invalid
// UTF-8. Each is answered with a 4xx JSON error (or, for a value that is merely unusual, an
// empty answer), never a 5xx, and never runs a statement other than the one asked for.
#include <gmock/gmock.h>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;

// Text that compresses badly, so an index cannot squeeze it below its row size limit.
std::string noise(std::size_t n) {
  // Appends one lowercase letter per step until the string holds exactly n characters, so n = 0
  // gives an empty string. The seed is fixed, so every run produces the same text.
  std::string s;
  std::uint32_t x = 2463534242u;
  while (s.size() < n) {
    // Three xorshift steps, each derived from the last state, give the next pseudo-random 32-bit
    // value.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // x % 26 picks one of the 26 letters 'a' to 'z'.
    s += static_cast<char>('a' + x % 26);
  }
  return s;
}

// Wraps inner in depth matching brackets. For example, nested(3) is "[[[1]]]" and nested(2, "") is
// "[[]]", which is valid JSON of that nesting depth.
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Each round wraps the previous tree as the first branch of a new or(...). For example, depth 1
// gives "(or(title.eq.x,title.eq.y))" and depth 0 gives "(title.eq.x)". Nesting grows by one level
// per round.
std::string or_tree(int depth) {
  std::string s = "title.eq.x";
  for (int i = 0; i < depth; ++i) s = "or(" + s + ",title.eq.y)";
  return "(" + s + ")";
}

// Alice owns one task with a fixed id. Every hostile request in the tests goes out as Bob, so
// reaching Alice's row would take more than ordinary access.
class InjectionTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
    // Alice seeds the row through the gateway as herself. ASSERT stops SetUp on any status but
    // 201, so no case runs without the seeded row.
    auto r = post("/rest/v1/tasks", json::array({{{"id", task_}, {"title", "Alice's plan"}, {"user_id", alice_.id}}}),
                  as(alice_.token));
    ASSERT_EQ(r.status, 201) << r.body;
  }

  // What a statement slipped in could have changed: Alice's rows, row counts, the schema.
  std::string state() {
    // Joins the task rows (id, owner, title), the number of relations in the public schema, and
    // four table row counts, separated by '|'. Any deleted, edited or added row, or any created or
    // dropped table, changes the string. This needs at least one task: string_agg over no rows is
    // NULL, and || then makes the whole result NULL.
    return *cluster()
                .exec("SELECT (SELECT string_agg(id::text || user_id::text || title, ',') FROM public.tasks) || '|' || "
                      "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                      " WHERE n.nspname = 'public') || '|' || "
                      "(SELECT count(*) FROM public.tags) || '|' || (SELECT count(*) FROM public.profiles) || '|' || "
                      "(SELECT count(*) FROM public.project_templates) || '|' || (SELECT count(*) FROM auth.users)")
                .rows[0][0];
  }

  User alice_, bob_;
  // A fixed id, so the PATCH case can target Alice's task directly.
  std::string task_ = "00000000-0000-4000-8000-0000000000a1";
};

// Cases marked error must get a 4xx answer whose JSON is an object with "message". Cases marked
// empty must get 200 with exactly []. Afterwards the database state must match the snapshot taken
// before the first case.
TEST_F(InjectionTest, HostileInputIsRefusedOrInertAndNeverAServerError) {
  enum class Expect { error, empty };
  struct Case {
    std::string what;
    std::string method;
    std::string target;
    std::string body;
    // Defaults make a case an expected error with no extra headers. Only the cases that override
    // this are expected to succeed as empty answers.
    Expect expect = Expect::error;
    Headers headers = {};
  };
  const std::string q = "/rest/v1/tasks";
  const std::vector<Case> cases = {
      // Identifiers: table, column, alias and function names.
      {"table name with a statement", "GET", "/rest/v1/tasks%22%3B%20DROP%20TABLE%20public.tasks%3B--", ""},
      {"schema-qualified table", "GET", "/rest/v1/pg_catalog.pg_authid", ""},
      {"table name with NUL", "GET", "/rest/v1/tasks%00", ""},
      {"table name not UTF-8", "GET", "/rest/v1/tasks%FF", ""},
      {"function outside the schema", "POST", "/rest/v1/rpc/pg_sleep", R"({"seconds": 1})"},
      {"function name with a statement", "POST", "/rest/v1/rpc/increment_template_usage%22()%3B--", "{}"},
      // select
      {"select with a statement", "GET", q + "?select=id,title%3B%20DELETE%20FROM%20public.tasks", ""},
      {"select with a quoted breakout", "GET", q + "?select=%22id%22%22)%20FROM%20public.tasks--%22", ""},
      {"select with a cast", "GET", q + "?select=user_id::text", ""},
      {"select with a subquery", "GET", q + "?select=(SELECT%20email%20FROM%20auth.users)", ""},
      {"select with an embedded resource", "GET", q + "?select=id,profiles(email)", ""},
      {"select alias with quotes", "GET", q + "?select=x%22%3B--:id", ""},
      {"quoted select alias", "GET", q + "?select=%22x%3B%20DROP%20TABLE%20public.tasks--%22:id", "", Expect::empty},
      {"select with NUL", "GET", q + "?select=id%00title", ""},
      // order
      {"order with a statement", "GET", q + "?order=title%3B%20DROP%20TABLE%20public.tasks", ""},
      {"order with a subquery", "GET", q + "?order=(SELECT%201)", ""},
      {"order with an unknown modifier", "GET", q + "?order=title.desc.nullslast.1", ""},
      {"order by a position", "GET", q + "?order=1", ""},
      // on_conflict and columns
      {"on_conflict with a statement", "POST", q + "?on_conflict=id)%20DO%20NOTHING%3B%20DELETE%20FROM%20public.tasks--",
       R"({"title": "x"})", Expect::error, {{"Prefer", "resolution=merge-duplicates"}}},
      {"on_conflict on a missing column", "POST", q + "?on_conflict=nope", R"({"title": "x"})", Expect::error,
       {{"Prefer", "resolution=merge-duplicates"}}},
      {"columns with a statement", "POST", q + "?columns=title,%22user_id)%20VALUES%20(1)--%22", R"({"title": "x"})"},
      // Filter names, operators and values.
      {"filter column with a statement", "GET", q + "?title%3Bdrop=eq.x", ""},
      {"unknown operator", "GET", q + "?title=sql.1", ""},
      {"operator without a value", "GET", q + "?title=eq", ""},
      {"is with an expression", "GET", q + "?title=is.null%20OR%201=1", ""},
      {"value with a statement", "GET", q + "?title=eq.%27%3B%20DELETE%20FROM%20public.tasks%3B--", "", Expect::empty},
      {"value that is always true", "GET", q + "?title=eq.x%27%20OR%20%271%27=%271", "", Expect::empty},
      {"uuid value with a statement", "GET", q + "?id=eq.1%20OR%201=1", ""},
      {"another user's rows by owner", "GET", q + "?user_id=eq." + alice_.id, "", Expect::empty},
      {"like with escapes", "GET", q + "?title=like.%5C%25%27%22*", "", Expect::empty},
      {"in list that closes early", "GET", q + "?id=in.(%22a%22)%20OR%20(1=1)", ""},
      {"in list with quotes", "GET", q + "?status=in.(%22a%5C%22)%22,b)", "", Expect::empty},
      {"limit with a statement", "GET", q + "?limit=1%3B%20DELETE%20FROM%20public.tasks", ""},
      {"negative offset", "GET", q + "?offset=-1", ""},
      {"huge limit", "GET", q + "?limit=99999999999999999999", ""},
      // or=(...) trees
      {"or tree nested too deep", "GET", q + "?or=" + or_tree(40), ""},
      {"or tree that closes early", "GET", q + "?or=(title.eq.a)or(1=1)", ""},
      {"or tree unbalanced", "GET", q + "?or=(title.eq.a,and(title.eq.b)", ""},
      {"empty and", "GET", q + "?or=(title.eq.a,and())", ""},
      {"or without parentheses", "GET", q + "?or=title.eq.a", ""},
      {"or tree with a statement", "GET", q + "?or=(title.eq.a%29%3B%20DELETE%20FROM%20public.tasks--)", ""},
      // JSON bodies with odd keys.
      {"key with a quote", "POST", q, R"({"title": "x", "user_id\") VALUES (1);--": 1})"},
      {"empty key", "POST", q, R"({"": 1})"},
      {"key with NUL", "POST", q, R"({"ti\u0000tle": "x"})"},
      {"key naming another table", "POST", q, R"({"auth.users.email": "x"})"},
      {"patch with an odd key", "PATCH", q + "?id=eq." + task_, R"({"title = 'x' --": "y"})"},
      {"body that is a string", "POST", q, R"("DROP TABLE public.tasks")"},
      {"body that is not JSON", "POST", q, "title=x"},
      {"rpc argument with a statement", "POST", "/rest/v1/rpc/increment_template_usage",
       R"({"template_uuid": "x'); DELETE FROM public.tasks; --"})"},
      {"rpc argument of the wrong kind", "POST", "/rest/v1/rpc/increment_template_usage",
       R"({"template_uuid": {"a": [1, 2]}})"},
      {"rpc argument it does not take", "POST", "/rest/v1/rpc/increment_template_usage",
       R"({"template_uuid": null, "extra": 1})"},
      // Very long and deeply nested values.
      {"long value in an indexed column", "POST", "/rest/v1/tags", R"({"name": ")" + noise(12000) + R"("})"},
      {"long filter value", "GET", q + "?title=eq." + noise(50000), "", Expect::empty},
      {"address past the header limit", "GET", q + "?title=eq." + noise(70000), ""},
      {"deeply nested body", "POST", q, nested(20000)},
      {"deeply nested value", "POST", q, R"({"title": "x", "tags": )" + nested(5000, "") + "}"},
      {"deeply nested rpc arguments", "POST", "/rest/v1/rpc/increment_template_usage",
       R"({"template_uuid": )" + nested(20000) + "}"},
      // NUL bytes.
      {"NUL in a filter value", "GET", q + "?title=eq.Alice%00anything", ""},
      {"NUL in a filter name", "GET", q + "?title%00=eq.x", ""},
      {"NUL in a JSON value", "POST", q, R"({"title": "a\u0000b"})"},
      {"NUL in a raw body", "POST", q, std::string("{\"title\": \"a\0b\"}", 16)},
      {"NUL in an rpc argument", "GET", "/rest/v1/rpc/increment_template_usage?template_uuid=a%00b", ""},
      // Invalid UTF-8.
      {"invalid UTF-8 in a filter value", "GET", q + "?title=eq.%FF%FE", ""},
      {"overlong UTF-8 in a filter value", "GET", q + "?title=eq.%C0%AF", ""},
      {"invalid UTF-8 in select", "GET", q + "?select=%FF", ""},
      {"invalid UTF-8 in a body", "POST", q, "{\"title\": \"\xff\xfe\"}"},
      {"lone surrogate in a body", "POST", q, R"({"title": "\udc00"})"},
      {"invalid UTF-8 in an rpc argument", "GET", "/rest/v1/rpc/increment_template_usage?template_uuid=%FF", ""},
      // Headers.
      {"another schema", "GET", q, "", Expect::error, {{"Accept-Profile", "auth"}}},
      {"unknown method", "PUT", q, R"({"title": "x"})"},
  };
  // The snapshot is taken after SetUp has seeded Alice's task and before any hostile request.
  const std::string before = state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from Bob's credentials. For example, "another user's rows by owner" asks
    // for Alice's user_id as Bob and must get [].
    Headers h = as(bob_.token);
    // Only cases with a body get a JSON Content-Type, so GET cases carry none.
    if (!c.body.empty()) h["Content-Type"] = "application/json";
    // Case headers are applied last, so a key such as Prefer or Accept-Profile replaces any
    // default of the same name.
    for (const auto& [k, v] : c.headers) h[k] = v;
    auto r = http().request(c.method, c.target, c.body, h);
    if (c.expect == Expect::empty) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.json(), json::array()) << r.body;
    } else {
      // Together with the next check, this bounds the status to 400 to 499 inclusive. A 5xx fails
      // the case.
      EXPECT_GE(r.status, 400) << r.body;
      EXPECT_LT(r.status, 500) << r.body;
      EXPECT_TRUE(r.json().is_object() && r.json().contains("message")) << r.body;
    }
  }
  // This is checked once after all cases, so a mismatch shows that some request changed data, not
  // which one; the SCOPED_TRACE messages name only failing status checks.
  EXPECT_EQ(state(), before);
  // The gateway still answers, and Alice's task is hers as it was.
  auto mine = get("/rest/v1/tasks_decrypted?select=title", as(alice_.token));
  ASSERT_EQ(mine.status, 200);
  EXPECT_EQ(mine.json(), json::array({{{"title", "Alice's plan"}}}));
}

TEST_F(InjectionTest, HostileRealtimeFiltersAreRefusedOrInert) {
  // One socket carries every join, so each refused join must leave the connection usable for the
  // next case.
  auto ws = connect_realtime();
  struct Case {
    std::string filter;
    // True when the filter should be accepted as a harmless value. False when the join must be
    // refused.
    bool joins;
  };
  const std::vector<Case> cases = {
      {"id=eq." + task_ + std::string(1, '\0') + "x", false},  // would match the task once cut at the NUL
      {"id;drop=eq.1", false},
      {"user_id=sql.1", false},
      {"\"user_id\"=eq.x", true},  // a column name quoted: just a value that matches nothing
      {"user_id=eq." + alice_.id + "' OR '1'='1", true},
  };
  // The counter gives each case its own topic, "realtime:hostile-0", "-1" and so on, so one case's
  // reply cannot be taken for another's.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const std::string topic = "realtime:hostile-" + std::to_string(n++);
    auto reply = join_channel(*ws, topic, bob_.token,
                              json::array({{{"event", "*"}, {"schema", "public"}, {"table", "resource_notifications"},
                                            {"filter", c.filter}}}));
    // Bob joins resource_notifications with the case filter. The reply status must be "ok" or
    // "error" exactly as the case says.
    EXPECT_EQ(reply["payload"]["status"], c.joins ? "ok" : "error") << reply.dump();
  }
}

}  // namespace
}  // namespace brindle::testing
