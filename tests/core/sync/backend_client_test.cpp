// The backend client against a throwaway brindle-backend: table operations, their error codes,
// and the headers every request carries.
#include "signed_in_fixture.h"
#include "store/moment.h"

namespace brindle::sync_testing {
namespace {

using store::prepare_for_supabase;

class BackendClientTest : public SignedInTest {};

TEST_F(BackendClientTest, TableOperationsGiveDataOrTheBackendsCode) {
  // insert, optionally returning the row
  Json a = task("Alpha"), b = task("Beta"), c = task("Gamma");
  // Passing true as the second argument asks for the inserted row back, so the data is an array
  // whose first element carries the id that task() gave the record locally.
  auto ins = run(io_, client_->from("tasks").insert(prepare_for_supabase(a), true).execute());
  ASSERT_TRUE(ins.ok()) << ins.error->message;
  ASSERT_TRUE(ins.data.is_array());
  EXPECT_EQ(ins.data[0]["id"], a["id"]);
  // Two records go in as one JSON array in a single request; without the flag nothing comes back,
  // so only ok() is checked.
  ASSERT_TRUE(run(io_, client_->from("tasks").insert(Json::array({prepare_for_supabase(b), prepare_for_supabase(c)})).execute()).ok());

  // the same key again: 23505
  auto dup = run(io_, client_->from("tasks").insert(prepare_for_supabase(a)).execute());
  ASSERT_FALSE(dup.ok());
  // 23505 is the Postgres unique-violation code, handed through unchanged as the error code.
  EXPECT_EQ(dup.error->code, "23505");
  // The server did answer, so this failure must not be classed as a transport failure.
  EXPECT_FALSE(dup.error->network());

  // select: columns, filters, or, order, limit
  auto sel = run(io_, client_->from("tasks_decrypted").select("id,title").eq("user_id", user_id_).order("title", false).limit(2).execute());
  ASSERT_TRUE(sel.ok()) << sel.error->message;
  ASSERT_EQ(sel.data.size(), 2u);
  EXPECT_EQ(sel.data[0]["title"], "Gamma");
  EXPECT_EQ(sel.data[1]["title"], "Beta");
  // Only the listed columns come back, so a column outside "id,title" is absent from the row, not
  // null.
  EXPECT_FALSE(sel.data[0].contains("status"));

  // or_ takes a raw filter string: quote_value wraps the first value in the quoting the filter
  // syntax needs, while the second is written bare; order("title") with no flag sorts ascending.
  auto either = run(io_, client_->from("tasks_decrypted").select("title")
                             .or_("title.eq." + store::TableQuery::quote_value("Alpha") + ",title.eq.Gamma")
                             .order("title").execute());
  ASSERT_TRUE(either.ok()) << either.error->message;
  EXPECT_EQ(either.data, (Json::array({{{"title", "Alpha"}}, {{"title", "Gamma"}}})));

  // Three filters must all hold: in() narrows to a and c, is() keeps rows with no deleted_at, and
  // ilike "%a" matches titles ending in a or A, which Alpha and Gamma both do.
  auto some = run(io_, client_->from("tasks_decrypted").select("title").in("id", {a["id"], c["id"]}).is("deleted_at", nullptr)
                           .ilike("title", "%a").order("title").execute());
  ASSERT_TRUE(some.ok()) << some.error->message;
  EXPECT_EQ(some.data, (Json::array({{{"title", "Alpha"}}, {{"title", "Gamma"}}})));

  // exact count without rows
  auto n = run(io_, client_->from("tasks").select("*").eq("user_id", user_id_).count_only().execute());
  ASSERT_TRUE(n.ok()) << n.error->message;
  ASSERT_TRUE(n.count.has_value());
  EXPECT_EQ(*n.count, 3);

  // exactly one row, and none: PGRST116
  auto one = run(io_, client_->from("tasks_decrypted").select("*").eq("id", b["id"]).single().execute());
  ASSERT_TRUE(one.ok()) << one.error->message;
  EXPECT_EQ(one.data["title"], "Beta");
  // A fresh UUID matches no row, and single() with zero rows is an error with PostgREST's code,
  // not an empty result.
  auto none = run(io_, client_->from("tasks_decrypted").select("*").eq("id", store::new_uuid_v4()).single().execute());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error->code, "PGRST116");

  // update and delete filtered by equality; select() after a write returns the written rows
  auto upd = run(io_, client_->from("tasks").update({{"status", "done"}}).eq("id", a["id"]).select("id,status").execute());
  ASSERT_TRUE(upd.ok()) << upd.error->message;
  EXPECT_EQ(upd.data, (Json::array({{{"id", a["id"]}, {"status", "done"}}})));
  ASSERT_TRUE(run(io_, client_->from("tasks").remove().eq("id", c["id"]).execute()).ok());
  auto left = run(io_, client_->from("tasks_decrypted").select("title,status").order("title").execute());
  // Gamma is gone; Alpha shows the update, and Beta still has the status it was created with.
  EXPECT_EQ(left.data, (Json::array({{{"title", "Alpha"}, {"status", "done"}}, {{"title", "Beta"}, {"status", "todo"}}})));

  // upsert by primary key: replaces the row, adds a new one
  Json b2 = b;
  b2["title"] = "Beta 2";
  b2["version"] = 2;
  Json d = task("Delta");
  ASSERT_TRUE(run(io_, client_->from("tasks").upsert(Json::array({prepare_for_supabase(b2), prepare_for_supabase(d)})).execute()).ok());
  auto after = run(io_, client_->from("tasks_decrypted").select("title,version").order("title").execute());
  // Alpha was not in the upsert and keeps version 1; Beta 2 carries the version 2 given above, and
  // Delta starts at 1 like every task() record.
  EXPECT_EQ(after.data, (Json::array({{{"title", "Alpha"}, {"version", 1}}, {{"title", "Beta 2"}, {"version", 2}},
                                      {{"title", "Delta"}, {"version", 1}}})));

  // an unknown database function: the REST service's code
  auto fn = run(io_, client_->rpc("no_such_function", {{"x", 1}}));
  ASSERT_FALSE(fn.ok());
  EXPECT_EQ(fn.error->code, "PGRST202");
}

TEST_F(BackendClientTest, ShapedRecordIsAcceptedAsIsByTheBackend) {
  // Local moments in other forms, a null field, lists and a field the view does not show: the
  // shaped record goes in whole and comes back with the same instants.
  Json t = task("Shaped");
  // The time has a space instead of T, microseconds and a +02 offset; the backend must read it as
  // the same instant, two hours earlier in UTC.
  t["due_date"] = "2026-03-16 00:30:00.123456+02";
  t["completed_at"] = nullptr;
  t["tags"] = Json::array({"a", "b"});
  t["recurrence_exceptions"] = Json::array();
  auto ins = run(io_, client_->from("tasks").insert(prepare_for_supabase(t)).execute());
  ASSERT_TRUE(ins.ok()) << ins.error->message;
  auto back = run(io_, client_->from("tasks_decrypted").select("due_date,completed_at,tags,version").eq("id", t["id"]).single().execute());
  ASSERT_TRUE(back.ok()) << back.error->message;
  // Both sides go through parse_iso8601, so the instants are compared, not the text the view
  // happens to return.
  EXPECT_EQ(parse_iso8601(back.data["due_date"].get<std::string>()), parse_iso8601("2026-03-15T22:30:00.123Z"));
  EXPECT_TRUE(back.data["completed_at"].is_null());
  EXPECT_EQ(back.data["tags"], Json::array({"a", "b"}));
  EXPECT_EQ(back.data["version"], 1);
}

TEST_F(BackendClientTest, HostileValuesStayValues) {
  // The title mixes characters that carry meaning in a URL query and in the REST filter syntax (&,
  // =, comma, dot, quotes, parentheses, %); they must reach the database as plain text.
  Json t = task("a&b=c,d.eq.e\"f'g)(h%");
  ASSERT_TRUE(run(io_, client_->from("tasks").insert(prepare_for_supabase(t)).execute()).ok());
  auto r = run(io_, client_->from("tasks_decrypted").select("id").eq("title", t["title"]).execute());
  ASSERT_TRUE(r.ok()) << r.error->message;
  ASSERT_EQ(r.data.size(), 1u);
  // In an in() list the comma and quotes inside the value must not split it into extra entries;
  // only the one row matches.
  auto q = run(io_, client_->from("tasks_decrypted").select("id").in("title", {t["title"], "x"}).execute());
  ASSERT_TRUE(q.ok()) << q.error->message;
  EXPECT_EQ(q.data.size(), 1u);
}

TEST_F(BackendClientTest, RequestsIntroduceTheClientAndCarryTheSession) {
  ASSERT_TRUE(run(io_, client_->from("tasks").select("*").execute()).ok());
  // faulty_ is the transport the fixture's client sends through, and seen() lists the requests it
  // passed on, the last one being the select above.
  auto seen = faulty_.seen();
  ASSERT_FALSE(seen.empty());
  const auto& last = seen.back();
  EXPECT_EQ(header_of(last, "X-Client-Info"), "brindle-desktop");
  EXPECT_EQ(header_of(last, "apikey"), backend_->anon_key);
  // A signed-in request carries the user's access token as its bearer.
  EXPECT_EQ(header_of(last, "Authorization"), "Bearer " + client_->auth().access_token());

  // The web platform sends no X-Client-Info of its own.
  store::BackendClient web(io_, backend_->options("web"), faulty_, *settings_);
  run(io_, web.from("tasks").select("*").execute());  // signed out: refused, but the headers are what counts
  EXPECT_EQ(header_of(faulty_.seen().back(), "X-Client-Info"), "");
  // With no session the bearer falls back to the anon key.
  EXPECT_EQ(header_of(faulty_.seen().back(), "Authorization"), "Bearer " + backend_->anon_key);
}

TEST_F(BackendClientTest, NetworkFailureIsAnErrorNotAThrow) {
  // Every request fails in the transport; the client must turn that into an error result with the
  // network flag and code.
  faulty_.fail = [](const store::HttpRequest&) { return true; };
  auto r = run(io_, client_->from("tasks").select("*").execute());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error->network());
  EXPECT_EQ(r.error->code, "network_error");
}

TEST_F(BackendClientTest, StorageUploadRefusesOverwriteAndEscapes) {
  auto r = run(io_, client_->upload("voice-notes", user_id_ + "/a.webm", "abc", "audio/webm"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  // A second upload to the same path is refused with 409 instead of overwriting the stored object.
  auto again = run(io_, client_->upload("voice-notes", user_id_ + "/a.webm", "abc", "audio/webm"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error->status, 409);
  // A path that climbs out of the bucket is refused by the storage service with InvalidKey.
  auto climb = run(io_, client_->upload("voice-notes", "../x", "abc", "audio/webm"));
  ASSERT_FALSE(climb.ok());
  EXPECT_EQ(climb.error->code, "InvalidKey");
  // public_url builds the address locally and percent-encodes the space in the file name as %20.
  EXPECT_EQ(client_->public_url("voice-notes", "u/a b.webm"), backend_->url() + "/storage/v1/object/public/voice-notes/u/a%20b.webm");
}

}  // namespace
}  // namespace brindle::sync_testing
