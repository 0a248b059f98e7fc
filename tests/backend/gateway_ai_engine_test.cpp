// The local AI engine and the local embedding on their own: answers built from the input's
// words, repeatable, and vectors that put related French and English texts close together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ai/embedding.h"
#include "ai/local_engine.h"
#include "ai/text.h"

namespace brindle::gateway::ai {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Takes the dot product of the two embeddings. Since embed returns unit-length vectors (checked
// below to 1e-9), this equals cosine similarity, and the loop relies on both vectors having
// kEmbeddingDimensions entries.
double cosine(const std::string& a, const std::string& b) {
  auto x = embed(a), y = embed(b);
  double dot = 0;
  for (std::size_t i = 0; i < x.size(); ++i) dot += x[i] * y[i];
  return dot;  // both are unit vectors
}

// fold lowercases, strips accents and expands ligatures. stem must map inflected forms to one
// root. Each pair below differs in accent, case, plural or verb ending.
TEST(AiText, FoldsAccentsCaseAndInflections) {
  // Traced: "Œuvre" becomes "oeuvre", the apostrophe in "d'ÉQUIPE" becomes a space, and the em
  // dash disappears, leaving single spaces between words.
  EXPECT_EQ(fold("Réunions d'ÉQUIPE — Œuvre"), "reunions d equipe oeuvre");
  struct Case {
    const char* a;
    const char* b;
  } same[] = {{"réunion", "reunions"}, {"Réunions", "réunion"}, {"testing", "tests"}, {"préparer", "prépare"},
              {"planning", "plan"}, {"tâches", "tache"}};
  // Takes the first token from words and stems it, so each case must yield at least one word.
  // Because "Réunions" and "réunion" must match, the words-then-stem path has to fold case and
  // accents. The failure message names both forms.
  for (const auto& c : same) EXPECT_EQ(stem(words(c.a)[0]), stem(words(c.b)[0])) << c.a << " / " << c.b;
  // A stem so aggressive that it merged unrelated words would pass every pair above; this checks
  // that it does not.
  EXPECT_NE(stem("gateau"), stem("reunion"));
}

// Each related query needs an absolute score and a margin over an unrelated recipe text. The
// queries differ from the note by plural, accents, case or a derived noun ("preparation" against
// "préparer").
TEST(AiEmbedding, RanksRelatedTextsAboveUnrelatedOnes) {
  const std::string note = "Compte rendu de la réunion d'équipe : préparer le lancement du produit";
  struct Case {
    const char* query;
  } related[] = {{"reunions"}, {"Réunion équipe"}, {"lancements produits"}, {"preparation du lancement"}};
  for (const auto& c : related) {
    double near = cosine(c.query, note);
    double far = cosine(c.query, "Recette du gâteau au chocolat et aux noisettes");
    // The floor of 0.3 holds whatever the unrelated score is.
    EXPECT_GT(near, 0.3) << c.query;
    // The margin of 0.2 is strict. For example, near 0.5 and far 0.35 fails, because 0.5 is not
    // above 0.55.
    EXPECT_GT(near, far + 0.2) << c.query;
  }
  auto v = embed("Réunion");
  double norm = 0;
  for (double x : v) norm += x * x;
  // This unit norm is what lets cosine skip dividing by the vector lengths.
  EXPECT_NEAR(norm, 1.0, 1e-9);
  EXPECT_EQ(v.size(), kEmbeddingDimensions);
  EXPECT_EQ(embed("réunion"), embed("REUNION"));  // accents and case fold away
  // A text left with no content words stays the zero vector rather than being normalised, so its
  // cosine with any text is 0.
  for (double x : embed("le la les, et !")) EXPECT_EQ(x, 0.0);  // nothing but stop words
}

TEST(AiEngine, NoteCommandsWorkFromTheInputText) {
  const std::string text =
      "la réunion de lundi a été longue. Il faut envoyer le rapport au client avant vendredi, c'est urgent. "
      "Le budget du projet est validé. Nous devons aussi  mettre à jour le planning plus tard.";
  // The result is a markdown string under a "## Résumé" heading, and it must keep a content word
  // from the input.
  auto summary = note_command("summarize", text, "Réunion")["result"].get<std::string>();
  EXPECT_THAT(summary, HasSubstr("## Résumé"));
  EXPECT_THAT(summary, HasSubstr("rapport"));

  auto tasks = note_command("extract-tasks", text, "")["result"]["tasks"];
  // An ASSERT rather than EXPECT, so the test stops before indexing tasks[1] when fewer tasks were
  // found. The dump shows what came back.
  ASSERT_GE(tasks.size(), 2u) << tasks.dump();
  // The title is the sentence after "Il faut", with its verb capitalised and the final period
  // dropped. "urgent" makes it high priority, and the description keeps the deadline word.
  EXPECT_EQ(tasks[0]["title"], "Envoyer le rapport au client avant vendredi, c'est urgent");
  EXPECT_EQ(tasks[0]["priority"], "high");
  EXPECT_THAT(tasks[0]["description"].get<std::string>(), HasSubstr("vendredi"));
  EXPECT_EQ(tasks[1]["priority"], "low");  // "plus tard"

  auto fixed = note_command("fix-grammar", "bonjour  le le monde ,ceci est un test sans point", "")["result"];
  // Traced: the double space collapses, the repeated "le" is dropped, " ,ceci" becomes ", ceci",
  // the first letter is capitalised, a final period is added and a heading is prefixed.
  EXPECT_EQ(fixed, "## Texte corrigé\n\nBonjour le monde, ceci est un test sans point.");

  auto english = note_command("translate", "Préparer la réunion de demain avec l'équipe", "")["result"];
  // French words map to English ones: "réunion" to "meeting" and "demain" to "tomorrow".
  EXPECT_THAT(english.get<std::string>(), HasSubstr("meeting"));
  EXPECT_THAT(english.get<std::string>(), HasSubstr("tomorrow"));

  auto rephrased = note_command("rephrase", "Il faut commencer le projet. C'est important.", "")["result"];
  // "Il faut commencer" is replaced by a fuller phrasing, and "important" by "essentiel".
  EXPECT_THAT(rephrased.get<std::string>(), HasSubstr("Il est nécessaire de débuter"));
  EXPECT_THAT(rephrased.get<std::string>(), HasSubstr("essentiel"));

  auto expanded = note_command("expand", text, "Réunion")["result"].get<std::string>();
  EXPECT_THAT(expanded, HasSubstr("Réunion"));
  // Expansion turns the urgent sentence into a markdown checkbox item under the given title.
  EXPECT_THAT(expanded, HasSubstr("- [ ] Envoyer le rapport"));

  // Same request, same answer.
  EXPECT_EQ(note_command("summarize", text, "x"), note_command("summarize", text, "x"));
  // An unknown command name and a whitespace-only text are both rejected with BadInput rather than
  // an empty result.
  EXPECT_THROW(note_command("poem", text, ""), BadInput);
  EXPECT_THROW(note_command("summarize", "   ", ""), BadInput);
}

TEST(AiEngine, TaskHelpFollowsTheTask) {
  // Each "- " line of the description becomes one subtask, with the dash stripped from its title.
  auto subtasks = generate_subtasks("Refonte du site", "- Maquetter la page d'accueil\n- Intégrer le paiement\n"
                                                        "- Tester sur mobile")["subtasks"];
  ASSERT_EQ(subtasks.size(), 3u);
  EXPECT_EQ(subtasks[0]["title"], "Maquetter la page d'accueil");
  EXPECT_TRUE(subtasks[0]["description"].is_string());

  // A one-line description: its sentence asking for an action comes first, then the usual steps.
  auto one_line = generate_subtasks("Devis", "Appeler le fournisseur pour le devis")["subtasks"];
  // The action sentence comes first, and generic steps are appended after it, hence at least
  // three.
  ASSERT_GE(one_line.size(), 3u);
  EXPECT_THAT(one_line[0]["title"].get<std::string>(), HasSubstr("fournisseur"));

  auto generic = generate_subtasks("Write the quarterly report", "")["subtasks"];
  ASSERT_GE(generic.size(), 3u);
  // With no description, every generic step is built around the task's title.
  for (const auto& s : generic) EXPECT_THAT(s["title"].get<std::string>(), HasSubstr("quarterly report"));

  auto prompts = suggest_prompts("Add CSV export", "Export the board as CSV")["prompts"];
  ASSERT_EQ(prompts.size(), 4u);
  std::set<std::string> categories;
  for (const auto& p : prompts) {
    categories.insert(p["category"]);
    EXPECT_THAT(p["prompt"].get<std::string>(), HasSubstr("Add CSV export"));
    EXPECT_FALSE(p["title"].get<std::string>().empty());
  }
  // Four prompts producing a four-element set means each category appears exactly once, because a
  // duplicate would shrink the set.
  EXPECT_EQ(categories, (std::set<std::string>{"implementation", "testing", "documentation", "optimization"}));

  json tasks = json::array({{{"id", "a"}, {"title", "Ranger le bureau"}, {"status", "todo"}, {"priority", "medium"}},
                            {{"id", "b"}, {"title", "Corriger le bug urgent de paiement"}, {"description", "Bloquant pour les clients"},
                             {"status", "todo"}, {"priority", "low"}},
                            {{"id", "c"}, {"title", "Lire un livre"}, {"description", "plus tard"}, {"status", "todo"},
                             {"priority", "medium"}}});
  // The given priorities are ignored. "urgent" and "Bloquant" lift b from low to high and first
  // place, "plus tard" drops c to low and last, and order counts from 1.
  auto pr = prioritize_tasks(tasks);
  auto list = pr["prioritized_tasks"];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "b");
  EXPECT_EQ(list[0]["suggested_priority"], "high");
  EXPECT_EQ(list[0]["order"], 1);
  EXPECT_EQ(list[2]["id"], "c");
  EXPECT_EQ(list[2]["suggested_priority"], "low");
  // The strategy text names the task ranked first.
  EXPECT_THAT(pr["overall_strategy"].get<std::string>(), HasSubstr("Corriger le bug"));
  EXPECT_THROW(prioritize_tasks(json::array()), BadInput);
  // An empty list and a task without "id" are both BadInput.
  EXPECT_THROW(prioritize_tasks(json::array({{{"title", "no id"}}})), BadInput);
}

TEST(AiEngine, TemplateAndVoiceAnalysisComeFromTheDescription) {
  auto t = generate_template("Je veux créer un site e-commerce avec panier, paiement Stripe, et backoffice admin",
                             "development", "", 0);
  // The name comes from the phrase after "créer", capitalised.
  EXPECT_EQ(t["name"], "Un site e-commerce");
  auto folders = t["structure"]["folders"];
  // One folder per item of the list after "avec", split at commas and "et". Each name is
  // capitalised with its qualifiers kept.
  ASSERT_EQ(folders.size(), 3u) << t.dump(2);
  EXPECT_EQ(folders[0]["name"], "Panier");
  EXPECT_EQ(folders[1]["name"], "Paiement Stripe");
  EXPECT_EQ(folders[2]["name"], "Backoffice admin");
  // Nine tasks for three folders.
  EXPECT_EQ(t["structure"]["tasks"].size(), 9u);
  EXPECT_GE(t["structure"]["notes"].size(), 1u);
  EXPECT_EQ(t["structure"]["checklist"].size(), 3u);
  EXPECT_EQ(t["complexity_estimate"], "medium");
  EXPECT_GT(t["duration_estimate"].get<int>(), 0);
  EXPECT_TRUE(t["tags"].is_array());

  // Each sentence carrying an obligation ("je dois", "il faut") becomes a task. Leading fillers
  // and time words such as "Alors demain" and "Ensuite" are dropped from the title.
  auto v = voice_analysis("Alors demain je dois appeler le plombier. Ensuite il faut acheter du pain.");
  EXPECT_FALSE(v["summary"].get<std::string>().empty());
  ASSERT_EQ(v["tasks"].size(), 2u) << v.dump();
  EXPECT_EQ(v["tasks"][0]["title"], "Appeler le plombier");
  EXPECT_EQ(v["tasks"][1]["title"], "Acheter du pain");
}

}  // namespace
}  // namespace brindle::gateway::ai
