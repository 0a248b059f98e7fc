// /api/: the AI service endpoints as the pages call them: sessions by bearer token or cookie,
// answer shapes, credits (402), the per-minute limit (429), the answer cache, and embeddings
// with semantic search that only ever sees the caller's own notes and tasks.
#include <gmock/gmock.h>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Fixture that gives every test two fresh users, so each test can check that one user's cache,
// allowance, queue and search never reach the other. A new user holds 10 credits, as the first
// test asserts once only refused calls have been made.
class AiTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
  }

  // The pages send no apikey: only the session.
  static Headers bearer(const User& u) { return {{"Authorization", "Bearer " + u.token}}; }

  // Posts JSON as user u with nothing but a bearer header. Tests that need a malformed body, a
  // cookie or another content type go through http().request directly instead.
  HttpResponse call(const User& u, const std::string& path, const json& body) { return post(path, body, bearer(u)); }

  // Creates a note through the REST interface as u. The Prefer header asks for the created row
  // back, so its id can be read from the first element of the returned array. A status other than
  // 201 fails the test but does not stop it, so the id read that follows may then throw.
  std::string add_note(const User& u, const std::string& title, const std::string& content) {
    auto r = post("/rest/v1/notes", {{"title", title}, {"content", content}},
                  with(as(u.token), {{"Prefer", "return=representation"}}));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()[0]["id"];
  }
  std::string add_task(const User& u, const std::string& title, const std::string& description) {
    auto r = post("/rest/v1/tasks", {{"title", title}, {"description", description}, {"status", "todo"}, {"priority", "medium"}},
                  with(as(u.token), {{"Prefer", "return=representation"}}));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()[0]["id"];
  }
  // Writes the balance straight into the database, past the REST interface. The credits test shows
  // that interface refuses a user who tries to change ai_credits.
  void set_credits(const User& u, int n) {
    cluster().exec("UPDATE public.profiles SET ai_credits = " + std::to_string(n) + " WHERE id = '" + u.id + "'");
  }
  // Reads the balance back from the database. The first row's value is dereferenced without a
  // check, so the user's profile row must exist and ai_credits must not be null.
  int credits(const User& u) {
    return std::stoi(*cluster().exec("SELECT ai_credits FROM public.profiles WHERE id = '" + u.id + "'").at(0, "ai_credits"));
  }

  User alice_, bob_;
};

// One method and path pair for each AI, embeddings and search route. GET and POST on
// embeddings/generate are listed separately, because each must refuse on its own.
struct Route {
  const char* method;
  const char* path;
};
const Route kRoutes[] = {{"POST", "/api/ai/note-command"},      {"POST", "/api/ai/generate-template"},
                         {"POST", "/api/ai/transcribe"},        {"POST", "/api/ai/voice-analysis"},
                         {"POST", "/api/ai/suggest-prompts"},   {"POST", "/api/ai/generate-subtasks"},
                         {"POST", "/api/ai/prioritize-tasks"},  {"GET", "/api/ai/stats"},
                         {"POST", "/api/embeddings/generate"},  {"GET", "/api/embeddings/generate"},
                         {"POST", "/api/embeddings/process"},   {"POST", "/api/embeddings/queue-all"},
                         {"GET", "/api/embeddings/stats"},      {"POST", "/api/search/semantic"}};

TEST_F(AiTest, EveryRouteRefusesACallerWithoutAValidSession) {
  // Built with -120 as token_for's second argument and named expired. The test expects it to be
  // refused exactly like the other bad credentials.
  std::string expired = token_for(alice_.id, -120);
  // Keeps the token's beginning and replaces its last three characters with "abc". The result
  // still has the token's form, but its ending no longer matches what token_for produced.
  std::string forged = token_for(alice_.id).substr(0, token_for(alice_.id).size() - 3) + "abc";
  for (const auto& r : kRoutes) {
    // Five ways to lack a session: no header at all, the anonymous key sent as a bearer, the
    // expired token, the forged token, and a cookie holding a value that is not a token. Every
    // route must answer each of them with 401 and a string error, GET routes included, even though
    // they are sent a body.
    for (const Headers& h : {Headers{}, Headers{{"Authorization", "Bearer " + anon_key()}},
                             Headers{{"Authorization", "Bearer " + expired}}, Headers{{"Authorization", "Bearer " + forged}},
                             Headers{{"Cookie", "sb-access-token=not-a-token"}}}) {
      auto resp = http().request(r.method, r.path, "{}", with(h, {{"Content-Type", "application/json"}}));
      EXPECT_EQ(resp.status, 401) << r.method << " " << r.path;
      EXPECT_TRUE(resp.json()["error"].is_string()) << resp.body;
    }
  }
  // Nothing was charged or recorded for the refused calls.
  EXPECT_EQ(credits(alice_), 10);
}

// Two cookie forms are accepted. One is a plain sb-access-token placed among other cookies. The
// other is an sb-…-auth-token cookie whose value is a JSON object carrying access_token. A new
// user has nothing queued, so pending is 0.
TEST_F(AiTest, BrowserSessionCookiesIdentifyTheCaller) {
  for (const std::string& cookie :
       {"theme=dark; sb-access-token=" + alice_.token,
        "sb-localhost-auth-token=" + json{{"access_token", alice_.token}, {"refresh_token", "r"}}.dump()}) {
    auto r = http().request("GET", "/api/embeddings/generate", "", {{"Cookie", cookie}});
    EXPECT_EQ(r.status, 200) << cookie << " " << r.body;
    EXPECT_EQ(r.json()["pending"], 0);
  }
}

TEST_F(AiTest, NoteCommandsAnswerEachCommandWithItsShape) {
  const std::string text = "La réunion de lundi. Il faut envoyer le devis au client, c'est urgent.";
  // The five text commands each return a string result plus cost fields. fromCache is false for
  // every one, although text and context are identical each time, so answers to different commands
  // are cached apart.
  for (const char* command : {"summarize", "expand", "rephrase", "fix-grammar", "translate"}) {
    auto r = call(alice_, "/api/ai/note-command", {{"command", command}, {"text", text}, {"context", text}, {"noteTitle", "Lundi"}});
    ASSERT_EQ(r.status, 200) << command << " " << r.body;
    auto b = r.json();
    EXPECT_TRUE(b["result"].is_string()) << command;
    EXPECT_EQ(b["fromCache"], false);
    EXPECT_GT(b["tokensUsed"].get<int>(), 0);
    EXPECT_TRUE(b["estimatedCost"].is_number());
  }
  // extract-tasks returns an object with a tasks array instead of a string. The single expected
  // title is the second sentence after its leading "Il faut", capitalised and without its final
  // full stop.
  auto r = call(alice_, "/api/ai/note-command", {{"command", "extract-tasks"}, {"text", text}, {"context", text}, {"noteTitle", ""}});
  ASSERT_EQ(r.status, 200) << r.body;
  auto tasks = r.json()["result"]["tasks"];
  ASSERT_EQ(tasks.size(), 1u) << r.body;
  EXPECT_EQ(tasks[0]["title"], "Envoyer le devis au client, c'est urgent");
  EXPECT_EQ(tasks[0]["priority"], "high");

  // Four bad bodies: an unknown command, text missing, text that is a number, and text that is
  // only blanks. Each must get 400 with a string error.
  struct Bad {
    json body;
  } bad[] = {{{{"command", "poem"}, {"text", text}}}, {{{"command", "summarize"}}}, {{{"command", "summarize"}, {"text", 3}}},
             {{{"command", "summarize"}, {"text", "  "}}}};
  for (const auto& b : bad) {
    auto resp = call(alice_, "/api/ai/note-command", b.body);
    EXPECT_EQ(resp.status, 400) << b.body.dump();
    EXPECT_TRUE(resp.json()["error"].is_string());
  }
  // A body that does not parse as JSON is refused with 400 before any command is looked at.
  auto garbled = http().request("POST", "/api/ai/note-command", "{not json", with(bearer(alice_), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(garbled.status, 400);
  // The balance drops from 10 to 4 because six answers were computed: five text commands plus
  // extract-tasks. The four bad bodies and the garbled one took nothing.
  EXPECT_EQ(credits(alice_), 4);  // six answers, refused requests cost nothing
}

TEST_F(AiTest, TaskAssistanceTemplateAndVoiceAnswersHaveTheirShapes) {
  auto p = call(alice_, "/api/ai/suggest-prompts", {{"taskTitle", "Ajouter l'export CSV"}, {"taskDescription", "Depuis le tableau"}});
  ASSERT_EQ(p.status, 200) << p.body;
  // Exactly four prompts are expected, and each must carry the task title inside its prompt text.
  ASSERT_EQ(p.json()["prompts"].size(), 4u);
  const json prompts = p.json()["prompts"];
  for (const auto& s : prompts) {
    EXPECT_TRUE(s["title"].is_string());
    EXPECT_THAT(s["prompt"].get<std::string>(), HasSubstr("Ajouter l'export CSV"));
    EXPECT_TRUE(s["category"].is_string());
  }

  // The description's three dash-led lines become three subtasks in the same order. The first
  // subtask's title is its line without the dash.
  auto s = call(alice_, "/api/ai/generate-subtasks", {{"taskTitle", "Déménager"}, {"taskDescription", "- Réserver le camion\n- Faire les cartons\n- Résilier la box"}});
  ASSERT_EQ(s.status, 200) << s.body;
  auto subtasks = s.json()["subtasks"];
  ASSERT_EQ(subtasks.size(), 3u);
  EXPECT_EQ(subtasks[0]["title"], "Réserver le camion");
  EXPECT_TRUE(subtasks[0]["description"].is_string());

  // t2 starts at low priority, but its description says it is urgent and due before tomorrow.
  // Prioritising must place it first, with suggested priority high and order 1.
  json tasks = json::array({{{"id", "t1"}, {"title", "Trier les photos"}, {"description", ""}, {"status", "todo"}, {"priority", "medium"}},
                            {{"id", "t2"}, {"title", "Payer les impôts"}, {"description", "urgent, avant demain"}, {"status", "todo"}, {"priority", "low"}}});
  auto pr = call(alice_, "/api/ai/prioritize-tasks", {{"tasks", tasks}});
  ASSERT_EQ(pr.status, 200) << pr.body;
  auto list = pr.json()["prioritized_tasks"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "t2");
  EXPECT_EQ(list[0]["suggested_priority"], "high");
  EXPECT_EQ(list[0]["order"], 1);
  EXPECT_TRUE(list[0]["explanation"].is_string());
  EXPECT_TRUE(pr.json()["overall_strategy"].is_string());
  // Pointers let one loop check the shared cost fields on three different responses. Each of them
  // must be freshly computed and must have cost tokens and money.
  for (const auto* r : {&p, &s, &pr}) {
    EXPECT_EQ(r->json()["fromCache"], false);
    EXPECT_GT(r->json()["tokensUsed"].get<int>(), 0);
    EXPECT_GT(r->json()["estimatedCost"].get<double>(), 0.0);
  }
  // A tasks value that is not an array gets 400. This route reports the problem under "message",
  // where the note-command route uses "error".
  auto bad = call(alice_, "/api/ai/prioritize-tasks", {{"tasks", "none"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.json()["message"].is_string());

  // The template answer must hold all six fields and three folders under structure. The requested
  // duration of 14 comes back unchanged as duration_estimate.
  auto t = call(alice_, "/api/ai/generate-template", {{"projectDescription", "Application mobile avec connexion, profil et messagerie"},
                                                       {"category", "development"}, {"complexity", "medium"}, {"duration", 14}});
  ASSERT_EQ(t.status, 200) << t.body;
  auto tb = t.json();
  for (const char* f : {"name", "description", "structure", "tags", "complexity_estimate", "duration_estimate"})
    EXPECT_TRUE(tb.contains(f)) << f;
  EXPECT_EQ(tb["structure"]["folders"].size(), 3u);
  EXPECT_EQ(tb["duration_estimate"], 14);

  // Action "both" asks for a summary and for tasks together. The one task is the clause after "il
  // faut", capitalised, with "Demain" and the full stop left out of its title.
  auto v = call(alice_, "/api/ai/voice-analysis", {{"transcription", "Demain il faut rappeler le garage."}, {"action", "both"}});
  ASSERT_EQ(v.status, 200) << v.body;
  EXPECT_TRUE(v.json()["summary"].is_string());
  ASSERT_EQ(v.json()["tasks"].size(), 1u);
  EXPECT_EQ(v.json()["tasks"][0]["title"], "Rappeler le garage");
}

TEST_F(AiTest, TranscriptionTakesAudioUploadsAndRejectsOtherFiles) {
  // Builds a multipart body by hand with a single part under the given field name. The part is
  // always declared as audio.webm of type audio/webm, so only the bytes differ from case to case:
  // the "text" case is refused despite its audio declaration.
  auto upload = [&](const std::string& field, const std::string& bytes) {
    const std::string boundary = "----aitestboundary";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                       "\"; filename=\"audio.webm\"\r\nContent-Type: audio/webm\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    return http().request("POST", "/api/ai/transcribe", body,
                          with(bearer(alice_), {{"Content-Type", "multipart/form-data; boundary=" + boundary}}));
  };
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {{"webm", std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01", 9) + std::string(64, '\0'), 200},
               {"ogg", "OggS" + std::string(40, '\1'), 200},
               {"wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(30, '\0'), 200},
               {"mp3", "ID3\x03" + std::string(30, '\0'), 200},
               {"mp4", std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(20, '\0'), 200},
               {"text", "hello, this is not audio at all", 400},
               {"png", "\x89PNG\r\n\x1a\n" + std::string(20, '\0'), 400},
               {"empty", "", 400}};
  for (const auto& c : cases) {
    auto r = upload("audio", c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    if (c.status == 200) {
      auto b = r.json();
      EXPECT_TRUE(b["text"].is_string());
      EXPECT_TRUE(b["segments"].is_array());
      EXPECT_EQ(b["language"], "fr");
      EXPECT_EQ(b["transcribed"], false);  // the local engine says it did not recognise speech
    } else {
      EXPECT_TRUE(r.json()["error"].is_string()) << c.what;
    }
  }
  // Valid audio bytes under any field name other than "audio" are refused. A JSON body in place of
  // a multipart upload is refused as well.
  EXPECT_EQ(upload("file", "OggS" + std::string(40, '\1')).status, 400);  // wrong field name
  auto json_body = call(alice_, "/api/ai/transcribe", {{"audio", "x"}});
  EXPECT_EQ(json_body.status, 400);
}

TEST_F(AiTest, RepeatedRequestsAreAnsweredFromTheCacheForFree) {
  json req = {{"taskTitle", "Préparer la présentation"}, {"taskDescription", "Pour le comité de jeudi"}};
  auto first = call(alice_, "/api/ai/generate-subtasks", req);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["fromCache"], false);
  // The same user sending the same body is answered from the cache. The subtasks are identical and
  // tokensUsed is 0.
  auto second = call(alice_, "/api/ai/generate-subtasks", req);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.json()["fromCache"], true);
  EXPECT_EQ(second.json()["subtasks"], first.json()["subtasks"]);
  EXPECT_EQ(second.json()["tokensUsed"], 0);
  EXPECT_EQ(credits(alice_), 9);  // only the computed answer cost a credit

  // The cache is per user, and a different request is computed afresh.
  EXPECT_EQ(call(bob_, "/api/ai/generate-subtasks", req).json()["fromCache"], false);
  // Changing only the description makes a new request, which is computed and charged again.
  // Alice's balance is now 8.
  req["taskDescription"] = "Pour le comité de vendredi";
  EXPECT_EQ(call(alice_, "/api/ai/generate-subtasks", req).json()["fromCache"], false);

  // An expired entry is not used.
  cluster().exec("UPDATE public.ai_cache SET expires_at = now() - interval '1 second'");
  // This is the original request again, but the update above expired every cache row, so it is
  // computed anew. Alice has now spent three credits in total.
  req["taskDescription"] = "Pour le comité de jeudi";
  EXPECT_EQ(call(alice_, "/api/ai/generate-subtasks", req).json()["fromCache"], false);

  // Alice made four calls and three were charged. dailyUsed therefore counts the cached call too
  // (4), cacheHits is 1, and credits are 10 − 3 = 7. Bob's one call is counted apart.
  auto stats = http().request("GET", "/api/ai/stats", "", bearer(alice_));
  ASSERT_EQ(stats.status, 200) << stats.body;
  auto s = stats.json();
  EXPECT_GT(s["tokensUsed"].get<int>(), 0);
  EXPECT_EQ(s["cacheHits"], 1);
  EXPECT_EQ(s["rateLimitStats"]["dailyUsed"], 4);
  EXPECT_EQ(s["rateLimitStats"]["dailyLimit"], 20);
  EXPECT_EQ(s["credits"], 7);
  EXPECT_EQ(http().request("GET", "/api/ai/stats", "", bearer(bob_)).json()["rateLimitStats"]["dailyUsed"], 1);
}

TEST_F(AiTest, WithoutCreditsCallsAreRefusedEvenWithAProviderKey) {
  // With a balance of 1, the first computed call brings it to 0. The next computed call is refused
  // with 402, with French messages that mention credits, and the balance stays at 0, never below.
  set_credits(alice_, 1);
  json req = {{"taskTitle", "Réviser le contrat"}, {"taskDescription", ""}};
  ASSERT_EQ(call(alice_, "/api/ai/suggest-prompts", req).status, 200);
  auto refused = call(alice_, "/api/ai/generate-subtasks", req);
  EXPECT_EQ(refused.status, 402) << refused.body;
  EXPECT_THAT(refused.json()["error"].get<std::string>(), HasSubstr("Crédits"));
  EXPECT_THAT(refused.json()["message"].get<std::string>(), HasSubstr("crédits"));
  EXPECT_EQ(credits(alice_), 0);
  // A cached answer is still served.
  EXPECT_EQ(call(alice_, "/api/ai/suggest-prompts", req).json()["fromCache"], true);

  // Users cannot raise their own credits through the REST interface.
  auto patch = http().request("PATCH", "/rest/v1/profiles?id=eq." + alice_.id, json{{"ai_credits", 100}}.dump(),
                              with(as(alice_.token), {{"Content-Type", "application/json"}}));
  // Any refusal status passes; what matters is that the balance is still 0 afterwards.
  EXPECT_GE(patch.status, 400);
  EXPECT_EQ(credits(alice_), 0);

  // A stored provider key is no way around credits: the local engine does not use it.
  cluster().exec("UPDATE public.profiles SET custom_api_key = 'sk-test-own-key' WHERE id = '" + alice_.id + "'");
  // Even with custom_api_key set on the profile, a computed call at zero balance is still 402 and
  // takes nothing.
  EXPECT_EQ(call(alice_, "/api/ai/generate-subtasks", req).status, 402);
  EXPECT_EQ(credits(alice_), 0);
}

TEST_F(AiTest, TooManyCallsInAMinuteGet429) {
  // A second server on the same database with a small allowance.
  auto settings = env_->settings;
  // A limit of 3 calls per minute. This second server shares the fixture's database, so credits()
  // reads the same balance.
  settings.ai_calls_per_minute = 3;
  gateway::Server limited(settings);
  limited.start();
  HttpClient client("127.0.0.1", limited.port());
  // Every call carries a different task title, so each one is computed rather than served from the
  // cache.
  auto send = [&](const User& u, int i) {
    return client.request("POST", "/api/ai/suggest-prompts",
                          json{{"taskTitle", "Tâche " + std::to_string(i)}, {"taskDescription", ""}}.dump(),
                          with(bearer(u), {{"Content-Type", "application/json"}}));
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send(alice_, i).status, 200);
  auto r = send(alice_, 3);
  // The fourth call from the same user within the minute is refused with 429, with both error and
  // message set.
  EXPECT_EQ(r.status, 429);
  EXPECT_TRUE(r.json()["error"].is_string());
  EXPECT_TRUE(r.json()["message"].is_string());
  // Three computed calls took 10 − 3 = 7.
  EXPECT_EQ(credits(alice_), 7);  // the refused call cost nothing
  EXPECT_EQ(send(bob_, 0).status, 200);  // each user has their own allowance
  limited.stop();
}

TEST_F(AiTest, EmbeddingsQueueProcessStatsAndSemanticSearch) {
  std::string meeting = add_note(alice_, "Réunion d'équipe", "Compte rendu de la réunion : préparer le lancement du produit");
  std::string cake = add_note(alice_, "Gâteau", "Recette du gâteau au chocolat et aux noisettes");
  std::string shopping = add_note(alice_, "Courses", "Pommes, lait, pain et fromage");
  std::string task = add_task(alice_, "Organiser les réunions trimestrielles", "Réserver la salle");
  std::string bob_note = add_note(bob_, "Réunion de Bob", "Réunion budget avec la direction");

  // Counts cover only Alice's rows: her three notes and one task, while Bob's note is left out.
  // Creating notes queues nothing, so pendingQueue is 0.
  auto empty = http().request("GET", "/api/embeddings/stats", "", bearer(alice_)).json();
  EXPECT_EQ(empty, json({{"totalNotes", 3}, {"notesWithEmbeddings", 0}, {"notesWithoutEmbeddings", 3}, {"totalTasks", 1},
                         {"tasksWithEmbeddings", 0}, {"tasksWithoutEmbeddings", 1}, {"pendingQueue", 0}}));

  // The trigger queues the caller's own resources only.
  for (const auto& [type, id] : std::vector<std::pair<std::string, std::string>>{{"note", meeting}, {"note", cake}, {"task", task}}) {
    auto r = call(alice_, "/api/embeddings/generate", {{"resourceType", type}, {"resourceId", id}});
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // Asking again for a note that is already pending succeeds, but the pending count stays at 3.
  EXPECT_EQ(call(alice_, "/api/embeddings/generate", {{"resourceType", "note"}, {"resourceId", meeting}}).status, 200);  // queued once
  // Bob cannot queue Alice's note and gets 404.
  EXPECT_EQ(call(bob_, "/api/embeddings/generate", {{"resourceType", "note"}, {"resourceId", meeting}}).status, 404);
  EXPECT_EQ(call(alice_, "/api/embeddings/generate", {{"resourceType", "folder"}, {"resourceId", meeting}}).status, 400);
  // A resource type other than note or task is refused with 400, and so is an id that does not
  // have an id's form.
  EXPECT_EQ(call(alice_, "/api/embeddings/generate", {{"resourceType", "note"}, {"resourceId", "1; DROP TABLE notes"}}).status, 400);
  EXPECT_EQ(http().request("GET", "/api/embeddings/generate", "", bearer(alice_)).json()["pending"], 3);
  EXPECT_EQ(http().request("GET", "/api/embeddings/generate", "", bearer(bob_)).json()["pending"], 0);

  // One run processes all three pending entries, and a second run finds nothing left to process.
  auto processed = call(alice_, "/api/embeddings/process", json::object());
  ASSERT_EQ(processed.status, 200) << processed.body;
  EXPECT_EQ(processed.json(), json({{"processed", 3}, {"failed", 0}}));
  EXPECT_EQ(call(alice_, "/api/embeddings/process", json::object()).json(), json({{"processed", 0}, {"failed", 0}}));
  // An entry left claimed by a processor that stopped is taken again once it is stale.
  call(alice_, "/api/embeddings/generate", {{"resourceType", "note"}, {"resourceId", meeting}});
  // The re-queued meeting note is marked as claimed one minute ago, and processing leaves it
  // alone. Once it is dated ten minutes back it is taken again, so the staleness limit lies
  // between one and ten minutes.
  cluster().exec("UPDATE public.embedding_queue SET status = 'processing', updated_at = now() - interval '1 minute' "
                 "WHERE status = 'pending'");
  EXPECT_EQ(call(alice_, "/api/embeddings/process", json::object()).json()["processed"], 0);
  cluster().exec("UPDATE public.embedding_queue SET updated_at = now() - interval '10 minutes' WHERE status = 'processing'");
  EXPECT_EQ(call(alice_, "/api/embeddings/process", json::object()).json()["processed"], 1);

  // queue-all adds what still lacks an embedding (the shopping note), once.
  EXPECT_EQ(call(alice_, "/api/embeddings/queue-all", json::object()).json()["queued"], 1);
  EXPECT_EQ(call(alice_, "/api/embeddings/queue-all", json::object()).json()["queued"], 0);
  EXPECT_EQ(call(bob_, "/api/embeddings/queue-all", json::object()).json()["queued"], 1);
  EXPECT_EQ(call(alice_, "/api/embeddings/process", json::object()).json()["processed"], 1);
  EXPECT_EQ(call(bob_, "/api/embeddings/process", json::object()).json()["processed"], 1);
  auto full = http().request("GET", "/api/embeddings/stats", "", bearer(alice_)).json();
  EXPECT_EQ(full["notesWithEmbeddings"], 3);
  EXPECT_EQ(full["notesWithoutEmbeddings"], 0);
  EXPECT_EQ(full["tasksWithEmbeddings"], 1);
  EXPECT_EQ(full["pendingQueue"], 0);

  // A plural, accent-less query finds the meeting note and task, never Bob's note.
  auto search = [&](const User& u, const json& body) {
    auto r = call(u, "/api/search/semantic", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  };
  // The query is plural and has no accent, yet it must rank the meeting note first. The 0.1
  // threshold and a count of 20 leave room for weaker matches below it.
  auto found = search(alice_, {{"query", "reunions"}, {"resourceType", "both"}, {"matchThreshold", 0.1}, {"matchCount", 20}});
  ASSERT_GE(found["notes"].size(), 1u) << found.dump();
  EXPECT_EQ(found["notes"][0]["id"], meeting);
  EXPECT_EQ(found["notes"][0]["title"], "Réunion d'équipe");
  EXPECT_THAT(found["notes"][0]["content"].get<std::string>(), HasSubstr("lancement"));
  EXPECT_TRUE(found["notes"][0]["tags"].is_array());
  double top = found["notes"][0]["similarity"];
  EXPECT_GT(top, 0.1);
  EXPECT_LE(top, 1.0);
  // The notes come sorted by falling similarity, none of them is Bob's, and the meeting note
  // strictly outscores every other note.
  for (const auto& n : found["notes"]) {
    EXPECT_NE(n["id"], bob_note);
    EXPECT_LE(n["similarity"].get<double>(), top);
    if (n["id"] != meeting) {
      EXPECT_LT(n["similarity"].get<double>(), top);
    }
  }
  ASSERT_EQ(found["tasks"].size(), 1u);
  EXPECT_EQ(found["tasks"][0]["id"], task);
  EXPECT_EQ(found["tasks"][0]["description"], "Réserver la salle");
  // totalResults is the sum of the note and task hits.
  EXPECT_EQ(found["totalResults"], found["notes"].size() + found["tasks"].size());
  EXPECT_EQ(found["cached"], false);
  EXPECT_GT(found["tokensUsed"].get<int>(), 0);

  // Resource filter, threshold and count.
  auto only_tasks = search(alice_, {{"query", "réunion"}, {"resourceType", "task"}, {"matchThreshold", 0.1}, {"matchCount", 20}});
  EXPECT_TRUE(only_tasks["notes"].empty());
  EXPECT_EQ(only_tasks["tasks"].size(), 1u);
  // Raising the threshold to 0.3 leaves only the cake note for "chocolat".
  auto strict = search(alice_, {{"query", "chocolat"}, {"resourceType", "both"}, {"matchThreshold", 0.3}, {"matchCount", 20}});
  ASSERT_EQ(strict["totalResults"], 1) << strict.dump();
  EXPECT_EQ(strict["notes"][0]["id"], cake);
  // matchCount 1 caps the total across notes and tasks.
  auto one = search(alice_, {{"query", "réunion"}, {"resourceType", "both"}, {"matchThreshold", 0.1}, {"matchCount", 1}});
  EXPECT_EQ(one["totalResults"], 1);
  // Bob's search returns his note only.
  auto bobs = search(bob_, {{"query", "reunion"}, {"resourceType", "both"}, {"matchThreshold", 0.1}, {"matchCount", 20}});
  ASSERT_EQ(bobs["notes"].size(), 1u);
  EXPECT_EQ(bobs["notes"][0]["id"], bob_note);
  // An empty query is refused with 400, and so is an unknown resource type.
  EXPECT_EQ(call(alice_, "/api/search/semantic", {{"query", ""}}).status, 400);
  EXPECT_EQ(call(alice_, "/api/search/semantic", {{"query", "x"}, {"resourceType", "folders"}}).status, 400);

  // An edited note is embedded again from its new text; a deleted one fails and drops out.
  auto patch = http().request("PATCH", "/rest/v1/notes?id=eq." + cake, json{{"content", "Réunion surprise au sujet du gâteau"}}.dump(),
                              with(as(alice_.token), {{"Content-Type", "application/json"}}));
  ASSERT_LT(patch.status, 300) << patch.body;
  call(alice_, "/api/embeddings/generate", {{"resourceType", "note"}, {"resourceId", cake}});
  EXPECT_EQ(call(alice_, "/api/embeddings/process", json::object()).json()["processed"], 1);
  auto again = search(alice_, {{"query", "reunion surprise"}, {"resourceType", "note"}, {"matchThreshold", 0.1}, {"matchCount", 20}});
  ASSERT_GE(again["notes"].size(), 1u);
  EXPECT_EQ(again["notes"][0]["id"], cake);

  // The shopping note is queued and then soft-deleted through deleted_at before processing.
  // Processing counts it as failed, and no later search returns it.
  call(alice_, "/api/embeddings/generate", {{"resourceType", "note"}, {"resourceId", shopping}});
  cluster().exec("UPDATE public.notes SET deleted_at = now() WHERE id = '" + shopping + "'");
  EXPECT_EQ(call(alice_, "/api/embeddings/process", json::object()).json(), json({{"processed", 0}, {"failed", 1}}));
  auto none = search(alice_, {{"query", "pommes lait pain"}, {"resourceType", "both"}, {"matchThreshold", 0.1}, {"matchCount", 20}});
  for (const auto& n : none["notes"]) EXPECT_NE(n["id"], shopping);
}

}  // namespace
}  // namespace brindle::testing
