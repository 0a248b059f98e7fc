// The notes page's AI commands: task extraction from a stored note against the throwaway
// backend's /api/ AI endpoints, and how every kind of answer (or its absence) is reported,
// against a small stand-in endpoint whose answers the test chooses.
#include "bridge/error.h"
#include "notes/note_ai.h"
#include "planning/stores_fixture.h"
#include "sync/sync_harness.h"

namespace brindle::stores_testing {
namespace {

// The stand-in answers according to the text it is sent: "status <n> <body>" answers <n> with
// <body>; anything else answers 200 with the text as the body.
std::pair<int, std::string> chosen_answer(const TinyServer::Seen& seen) {
  // Parsing with exceptions turned off means a body that is not JSON gives a discarded value
  // instead of throwing, so `is_object()` fails and `text` falls back to the empty string.
  const Json request = Json::parse(seen.body, nullptr, false);
  const std::string text = request.is_object() ? request.value("text", "") : "";
  // This is a prefix test. For example, "status 429 {\"error\":\"Slow down\"}" finds the next
  // space at index 10, so `substr(7, 3)` is "429" and the body is everything from index 11 on.
  if (text.rfind("status ", 0) == 0) {
    // The search starts just past "status ". If no space follows the number, `space` is npos, the
    // number runs to the end of the text and the body is empty.
    const auto space = text.find(' ', 7);
    return {std::stoi(text.substr(7, space - 7)), space == std::string::npos ? "" : text.substr(space + 1)};
  }
  // Any other text is echoed with 200, so a note's own content can serve as the AI answer.
  return {200, text};
}

class NoteAiTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    // The lambda reads the client's current access token each time it is called, rather than
    // capturing a token once, so a later sign-in shows up in whatever it returns afterwards.
    auto token = [this] { return client_->auth().access_token(); };
    backend_ai_ = std::make_unique<store::AiClient>(store::AiOptions{backend_->url()}, curl_, token);
    stand_in_ai_ = std::make_unique<store::AiClient>(store::AiOptions{stand_in_.url()}, curl_, token);
    ai_ = std::make_unique<notes::NoteAi>(*backend_ai_, *notes_);
    scripted_ = std::make_unique<notes::NoteAi>(*stand_in_ai_, *notes_);
  }
  // Drives the store's coroutine to completion on `io_` and returns the id of the note it creates.
  std::string add_note(const std::string& title, const std::string& content) {
    return run(io_, notes_->add_note({{"title", title}, {"content", content}}));
  }
  // The code and text of the failure, or "none".
  std::pair<std::string, std::string> failure(asio::awaitable<Json> work) {
    // Only `Error` is caught, so any other exception escapes and fails the test. A run that
    // finishes normally reports "none" with empty text.
    try {
      run(io_, std::move(work));
    } catch (const Error& e) {
      return {e.code(), e.what()};
    }
    return {"none", ""};
  }
  // Returns a pointer into `tasks`, which is valid only while that Json lives. The first title
  // starting with `prefix` wins, and every title must be a string or `get` throws.
  static const Json* find_title(const Json& tasks, const std::string& prefix) {
    for (const auto& t : tasks)
      if (t["title"].get<std::string>().rfind(prefix, 0) == 0) return &t;
    return nullptr;
  }

  TinyServer stand_in_{chosen_answer};
  std::unique_ptr<store::AiClient> backend_ai_, stand_in_ai_;
  std::unique_ptr<notes::NoteAi> ai_, scripted_;
};

TEST_F(NoteAiTest, ExtractsTheNotesActionsReadyForReview) {
  const std::string id = add_note("Réunion projet",
                                  "# Compte rendu\n\n"
                                  "- [ ] Envoyer le compte rendu aux participants\n"
                                  "- [x] Réserver la salle\n"
                                  "Il faut corriger le bug urgent de connexion.\n"
                                  "Le budget a été présenté.\n");
  Json out = run(io_, ai_->extract_tasks(id));
  EXPECT_EQ(out["sourceTitle"], "Réunion projet");
  EXPECT_EQ(out["fromCache"], false);
  EXPECT_TRUE(out["tokensUsed"].is_number());
  const Json& tasks = out["tasks"];
  // Only the unchecked box and the "Il faut corriger…" sentence count as actions. The checked box
  // and the plain statement of fact yield no task.
  ASSERT_EQ(tasks.size(), 2u) << tasks;
  EXPECT_EQ(find_title(tasks, "Réserver"), nullptr) << "a checked box is done already";

  const Json* send = find_title(tasks, "Envoyer le compte rendu");
  const Json* fix = find_title(tasks, "Corriger le bug");
  ASSERT_TRUE(send && fix) << tasks;
  EXPECT_EQ((*fix)["priority"], "high");
  EXPECT_EQ((*fix)["estimated_hours"], 6);
  for (const Json* t : {send, fix}) {
    // Every extracted task carries one tag: "extrait:" followed by the source note's title.
    EXPECT_EQ((*t)["tags"], Json::array({"extrait:Réunion projet"}));
    EXPECT_TRUE((*t)["description"].is_string());
    EXPECT_TRUE((*t)["estimated_hours"].is_number_integer());
  }
  // The same note again is answered from the cache, with the same tasks.
  Json again = run(io_, ai_->extract_tasks(id));
  EXPECT_EQ(again["fromCache"], true);
  EXPECT_EQ(again["tasks"], tasks);
  // Extraction only proposes tasks; the task store stays empty until the user reviews them.
  EXPECT_TRUE(tasks_->tasks().empty()) << "nothing is saved before the review";
}

TEST_F(NoteAiTest, SendsTheNoteAndRefusesWhatCannotBeSentBeforeAnyRequest) {
  // The stand-in echoes the text, so this note is its own (empty) answer.
  const std::string content = R"({"result":{"tasks":[]}})";
  const std::string id = add_note("Plan", content);
  EXPECT_EQ(run(io_, scripted_->extract_tasks(id))["tasks"], Json::array());
  ASSERT_EQ(stand_in_.seen().size(), 1u);
  const auto sent = stand_in_.seen()[0];
  EXPECT_EQ(sent.target, "/api/ai/note-command");
  // The whole note content goes out twice, as both `text` and `context`, together with the note's
  // title and the command name.
  EXPECT_EQ(Json::parse(sent.body),
            Json({{"command", "extract-tasks"}, {"text", content}, {"context", content}, {"noteTitle", "Plan"}}));
  EXPECT_EQ(sent.authorization, "Bearer " + client_->auth().access_token());

  const std::string empty = add_note("Vide", "");
  EXPECT_EQ(failure(scripted_->extract_tasks(empty)), std::make_pair(std::string("empty_text"), std::string("Aucun texte à traiter")));
  // `run` refuses empty text with the same code that extraction uses for an empty note.
  EXPECT_EQ(failure(scripted_->run({"summarize", ""})).first, "empty_text");
  // An unknown command name is rejected as bad arguments, not sent.
  EXPECT_EQ(failure(scripted_->run({"delete-everything", "du texte"})).first, codes::kBadArguments);
  // A well-formed id with no matching note and a malformed id both report not-found.
  EXPECT_EQ(failure(scripted_->extract_tasks("6f1d2c4e-0000-4000-8000-000000000000")).first, codes::kNotFound);
  EXPECT_EQ(failure(scripted_->extract_tasks("not-a-uuid")).first, codes::kNotFound);
  settle();  // the create's own read-back first, so that it cannot land after the delete
  run(io_, notes_->delete_note(id));
  // Once deleted, the note is treated as absent.
  EXPECT_EQ(failure(scripted_->extract_tasks(id)).first, codes::kNotFound);

  const std::string first_users = add_note("Secret", "Acheter le cadeau");
  settle();
  sign_in_other_user();
  // Another user's note is reported as not found, the same as a missing one.
  EXPECT_EQ(failure(scripted_->extract_tasks(first_users)).first, codes::kNotFound);
  EXPECT_EQ(stand_in_.seen().size(), 1u) << "no further request went out";
}

TEST_F(NoteAiTest, EachKindOfAnswerIsReportedWithItsOwnCodeAndText) {
  // Maps each scripted reply to the code and message the caller sees. 401 and 429 get fixed texts
  // whatever the body says. Other error statuses use the body's `error`, then `message`, then a
  // generic text for a JSON body with neither, and "Erreur inconnue" for a non-JSON body. A 200
  // whose body is not a JSON object counts as unreachable.
  struct Case {
    std::string text;
    const char* code;
    const char* message;
  } cases[] = {
      {"status 401 {\"error\":\"Invalid key\"}", "unauthorized", "Clé API invalide"},
      {"status 429 {\"error\":\"Slow down\"}", "rate_limited", "Limite de requêtes atteinte"},
      {"status 500 {\"error\":\"Le modèle a échoué\"}", "ai_failed", "Le modèle a échoué"},
      {"status 400 {\"message\":\"Texte trop long\"}", "ai_failed", "Texte trop long"},
      {"status 500 {}", "ai_failed", "Impossible d'exécuter la commande."},
      {"status 502 <html>bad gateway</html>", "ai_failed", "Erreur inconnue"},
      {"status 200 not json", "ai_unreachable", "Impossible d'exécuter la commande IA"},
      {"status 200 [1,2]", "ai_unreachable", "Impossible d'exécuter la commande IA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure(scripted_->run({"summarize", c.text})), std::make_pair(std::string(c.code), std::string(c.message)));
  }
  // Nothing listens on loopback port 1, so the connection fails before any HTTP exchange. The
  // token source returns an empty string.
  store::AiClient nowhere({"http://127.0.0.1:1"}, curl_, [] { return std::string(); });
  notes::NoteAi unreachable(nowhere, *notes_);
  EXPECT_EQ(failure(unreachable.run({"translate", "Bonjour"})).first, "ai_unreachable");

  // A successful command returns the answer object exactly as received, including `fromCache` and
  // `tokensUsed`.
  const Json ok = run(io_, scripted_->run({"rephrase", R"({"result":"Autrement dit","fromCache":true,"tokensUsed":42})"}));
  EXPECT_EQ(ok, Json({{"result", "Autrement dit"}, {"fromCache", true}, {"tokensUsed", 42}}));
}

TEST_F(NoteAiTest, MalformedExtractedTasksAreSkippedOrRepaired) {
  const Json answer = {{"result",
                        {{"tasks",
                          {"noise", Json(nullptr), {{"title", ""}}, {{"title", "   "}}, {{"title", 5}},
                           {{"title", "Relire le contrat"}, {"priority", "URGENT"}, {"description", 7}},
                           {{"title", "Payer la facture"}, {"priority", "High"}, {"description", "avant vendredi"}}}}}}};
  const std::string id = add_note("Divers", answer.dump());
  const Json tasks = run(io_, scripted_->extract_tasks(id))["tasks"];
  ASSERT_EQ(tasks.size(), 2u) << tasks;
  // Repairs are applied field by field: a non-string description becomes "", an unknown priority
  // becomes "medium", hours default to 4, and the tag comes from the note title. Key order does
  // not matter for Json equality.
  EXPECT_EQ(tasks[0], Json({{"title", "Relire le contrat"}, {"description", ""}, {"priority", "medium"},
                            {"estimated_hours", 4}, {"tags", {"extrait:Divers"}}}));
  // "High" is accepted regardless of case and comes back lower-cased.
  EXPECT_EQ(tasks[1]["priority"], "high");
  EXPECT_EQ(tasks[1]["description"], "avant vendredi");

  // A missing `tasks`, a non-object `result`, a non-array `tasks` and a missing `result` each give
  // an empty list rather than a failure.
  for (const char* result : {R"({"result":{}})", R"({"result":"du texte"})", R"({"result":{"tasks":"x"}})", R"({})"}) {
    SCOPED_TRACE(result);
    // Putting the reply into the title keeps each note's title distinct and shows which case
    // failed in the output.
    const std::string other = add_note(std::string("Sans tâches ") + result, result);
    EXPECT_EQ(run(io_, scripted_->extract_tasks(other))["tasks"], Json::array());
  }
}

}  // namespace
}  // namespace brindle::stores_testing
