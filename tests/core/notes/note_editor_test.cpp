// What the notes page's editor relies on in the core: its documents stored and read back intact,
// the note templates, and the note's tags read before any fetch.
#include <algorithm>
#include <sstream>

#include "notes/note.h"
#include "notes/note_templates.h"
#include "planning/stores_fixture.h"

namespace brindle::stores_testing {
namespace {

namespace chr = std::chrono;

// Builds an inline text node. `styles` defaults to an empty object, which is what an unstyled run
// carries.
Json text(const std::string& t, Json styles = Json::object()) { return {{"type", "text"}, {"text", t}, {"styles", styles}}; }
// Builds an editor block. The `content` key is left out entirely when `content` is null, as for
// the divider and media blocks, while an empty array is kept, as for b15.
Json block(const std::string& id, const std::string& type, Json props, Json content, Json children = Json::array()) {
  Json b = {{"id", id}, {"type", type}, {"props", std::move(props)}, {"children", std::move(children)}};
  if (!content.is_null()) b["content"] = std::move(content);
  return b;
}
// Shared default props. Each block copies them and adds its own keys, so this constant is never
// modified.
const Json kTextProps = {{"backgroundColor", "default"}, {"textColor", "default"}, {"textAlignment", "left"}};

// One editor document holding every block type, nested children, every inline style, a link and
// a table with header rows and spans.
Json every_block_type() {
  Json heading_props = kTextProps;
  heading_props["level"] = 2;
  heading_props["isToggleable"] = false;
  Json numbered = kTextProps;
  numbered["start"] = 3;
  Json checked = kTextProps;
  checked["checked"] = true;
  Json cell_props = {{"backgroundColor", "yellow"}, {"textColor", "red"}, {"textAlignment", "center"}, {"colspan", 1}, {"rowspan", 1}};
  // The table covers a null column width beside a set one, one header row, an empty cell and cell
  // spans, all inside a `tableContent` object that takes the place of inline content.
  Json table = {{"type", "tableContent"},
                {"columnWidths", Json::array({120, nullptr})},
                {"headerRows", 1},
                {"headerCols", 0},
                {"rows",
                 Json::array({{{"cells", Json::array({{{"type", "tableCell"}, {"content", Json::array({text("Risque")})}, {"props", cell_props}},
                                                     {{"type", "tableCell"}, {"content", Json::array({text("Impact")})}, {"props", cell_props}}})}},
                              {{"cells", Json::array({{{"type", "tableCell"}, {"content", Json::array()}, {"props", cell_props}},
                                                     {{"type", "tableCell"}, {"content", Json::array({text("élevé")})}, {"props", cell_props}}})}}})}};
  // One props object serves both image and video.
  Json media = {{"textAlignment", "center"}, {"backgroundColor", "default"}, {"name", "schéma"}, {"url", "https://example.test/a.png"},
                {"caption", "Légende"}, {"showPreview", true}, {"previewWidth", 512}};
  // One run per single style, one combined colour run, and a link whose href has a query string,
  // an ampersand and a non-ASCII character.
  Json inline_all = Json::array({text("gras ", {{"bold", true}}), text("italique ", {{"italic", true}}),
                                 text("souligné ", {{"underline", true}}), text("barré ", {{"strike", true}}),
                                 text("code", {{"code", true}}), text(" coloré", {{"textColor", "purple"}, {"backgroundColor", "yellow"}}),
                                 {{"type", "link"}, {"href", "https://example.test/?q=1&r=é"}, {"content", Json::array({text("lien")})}}});
  // Fifteen top-level blocks. b3 nests a child block, and b8's code text holds a newline, escaped
  // quotes and a backslash to exercise string escaping.
  return Json::array({
      block("b1", "heading", heading_props, Json::array({text("Titre")})),
      block("b2", "paragraph", kTextProps, inline_all),
      block("b3", "bulletListItem", kTextProps, Json::array({text("parent")}),
            Json::array({block("b3a", "bulletListItem", kTextProps, Json::array({text("enfant")}))})),
      block("b4", "numberedListItem", numbered, Json::array({text("trois")})),
      block("b5", "checkListItem", checked, Json::array({text("fait")})),
      block("b6", "toggleListItem", kTextProps, Json::array({text("plié")})),
      block("b7", "quote", {{"backgroundColor", "default"}, {"textColor", "gray"}}, Json::array({text("citation")})),
      block("b8", "codeBlock", {{"language", "typescript"}}, Json::array({text("const a = 1;\n// \"guillemets\" \\ fin")})),
      block("b9", "table", {{"textColor", "default"}}, table),
      block("b10", "divider", Json::object(), nullptr),
      block("b11", "image", media, nullptr),
      block("b12", "video", media, nullptr),
      block("b13", "audio", {{"backgroundColor", "default"}, {"name", ""}, {"url", "https://example.test/a.mp3"}, {"caption", ""}, {"showPreview", true}}, nullptr),
      block("b14", "file", {{"backgroundColor", "default"}, {"name", "doc.pdf"}, {"url", "https://example.test/doc.pdf"}, {"caption", ""}}, nullptr),
      block("b15", "paragraph", kTextProps, Json::array()),
  });
}

class NoteEditorStoreTest : public StoresTest {};

TEST_F(NoteEditorStoreTest, EveryBlockTypeSurvivesTheEnvelopeTheLocalTableTheBackendAndThePull) {
  const Json doc = every_block_type();
  // The page sends the envelope; a bare list (quick capture, older pages) is wrapped the same way.
  std::string sent_envelope = run(io_, notes_->add_note({{"title", "Tout"}, {"content_blocks", notes::serialize_blocks(doc)}}, {}, true));
  // The same document sent as a bare list, with no envelope.
  std::string sent_bare = run(io_, notes_->add_note({{"title", "Nu"}, {"content_blocks", doc}}, {}, true));
  for (const auto& id : {sent_envelope, sent_bare}) {
    Json stored = notes_->refresh_note(id);
    // Both ways of sending end up stored as the same envelope, holding the bare list under
    // `blocks` with version 1.
    EXPECT_EQ(stored["content_blocks"], (Json{{"blocks", doc}, {"version", 1}})) << id;
    EXPECT_EQ(notes::deserialize_blocks(stored["content_blocks"]), doc) << id;
    // Converting the stored row to a `Note` and back must lose or add no field.
    EXPECT_EQ(notes::Note::from_json(stored).to_json(), stored) << id;
  }

  // An update with an envelope is stored as it came, never wrapped twice.
  Json changed = doc;
  // Only the first block's first text run changes, so the comparison shows the update was applied.
  changed[0]["content"][0]["text"] = "Titre modifié";
  run(io_, notes_->update_note(sent_envelope, {{"content_blocks", notes::serialize_blocks(changed)}}, true));
  // Read back through `deserialize_blocks`, the update gives exactly the changed list, so the
  // envelope was not wrapped again.
  EXPECT_EQ(notes::deserialize_blocks(notes_->refresh_note(sent_envelope)["content_blocks"]), changed);

  // The backend keeps the envelope; a pull on a fresh device brings the bare list back, unchanged.
  EXPECT_EQ(notes::deserialize_blocks(backend_row("notes_decrypted", sent_envelope)["content_blocks"]), changed);
  // Dropping the local row stands in for a device that never had the note. The fetch that follows
  // restores it from the backend.
  db_->notes.remove(sent_envelope);
  run(io_, notes_->fetch_notes());
  // After a pull the local row holds the bare list itself, not the envelope.
  EXPECT_EQ(notes_->refresh_note(sent_envelope)["content_blocks"], changed);
}

TEST_F(NoteEditorStoreTest, NoteTagsAreReadFromTheLinkTableBeforeAnyFetch) {
  std::string a = run(io_, tags_->add_tag({{"name", "alpha"}}));
  std::string b = run(io_, tags_->add_tag({{"name", "beta"}}));
  std::string note = run(io_, notes_->add_note({{"title", "Étiquetée"}}));
  // Links both tags to the note through the shared store, before any other store instance exists.
  run(io_, tags_->set_links("note", note, {a, b}));

  // A page opened afresh: its tag store has not fetched yet.
  notes::TagsStore fresh(*ctx_);
  // The fresh store answers from the local link table, in link order, without having fetched.
  EXPECT_EQ(fresh.linked_tags("note", note), (std::vector<std::string>{a, b}));
  // Setting the tags from there keeps the wanted one and removes the other, without duplicates.
  run(io_, fresh.set_links("note", note, {b}));
  EXPECT_EQ(fresh.linked_tags("note", note), std::vector<std::string>{b});
  // Exactly one link row remains, so alpha's link was deleted and beta's was not inserted a second
  // time.
  EXPECT_EQ(db_->note_tags.count(), 1u);

  // Another user on the same device sees none of them.
  sign_in_other_user();
  // Link rows are filtered by the signed-in user, so the same store now sees none.
  EXPECT_TRUE(fresh.linked_tags("note", note).empty());
}

// The headings of a Markdown body, in order.
std::vector<std::string> headings(const std::string& body) {
  // Collects lines starting with "#" outside code fences. A fence line toggles `fenced` and never
  // starts with "#", so it is not collected itself, while a "#" comment inside a fenced block is
  // skipped.
  std::vector<std::string> out;
  std::istringstream in(body);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (!fenced && line.rfind("#", 0) == 0) out.push_back(line);
  }
  return out;
}
// Matches a whole line exactly, with no trimming, so trailing spaces in the template such as "- [
// ] " matter.
bool has_line(const std::string& body, const std::string& line) {
  std::istringstream in(body);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

TEST(NoteTemplates, TitlesBodiesAndFrenchDates) {
  // A Monday, so the long date opens with "lundi".
  const chr::year_month_day monday = chr::year{2025} / chr::December / chr::day{15};
  EXPECT_EQ(notes::french_short_date(monday), "15/12/2025");
  EXPECT_EQ(notes::french_long_date(monday), "lundi 15 décembre 2025");
  // The short form zero-pads day and month, while the long form does not pad the day.
  EXPECT_EQ(notes::french_short_date(chr::year{2026} / chr::March / chr::day{1}), "01/03/2026");
  EXPECT_EQ(notes::french_long_date(chr::year{2026} / chr::March / chr::day{1}), "dimanche 1 mars 2026");
  // A leap day checks that the weekday and month name come out right for February 29.
  EXPECT_EQ(notes::french_long_date(chr::year{2024} / chr::February / chr::day{29}), "jeudi 29 février 2024");

  // One row per template: its fixed fields, every heading in order, and some lines that must
  // appear anywhere in the body.
  struct Expected {
    std::string id, name, description, title;
    std::vector<std::string> headings, lines;
  };
  // Compared by position, so this order must match the order in which `note_templates` returns
  // them.
  const std::vector<Expected> table = {
      {"blank", "Note vierge", "Commencez avec une note vide", "", {}, {}},
      {"meeting", "Réunion", "Organisez vos notes de réunion", "Réunion - ",
       {"# Réunion", "## Date et heure", "## Participants", "## Ordre du jour", "## Notes", "### Point 1", "### Point 2",
        "## Décisions prises", "## Actions à suivre", "## Prochaine réunion"},
       {"- **Date**: 15/12/2025", "- **Durée**:", "- **Lieu/Visio**:", "3. ", "- [ ] ", "**Date**:"}},
      {"brainstorming", "Brainstorming", "Capturez et organisez vos idées", "Brainstorming - ",
       {"# Brainstorming", "## Sujet", "## Contexte", "## Idées", "### Idée 1", "### Idée 2", "### Idée 3", "## Synthèse"},
       {"**Objectif**:", "**Description**:", "**Pour**:", "**Contre**:", "**Meilleure(s) idée(s)**:", "**Prochaines étapes**:"}},
      {"dev", "Dev", "Documentez vos notes techniques", "Dev - ",
       {"# Notes de Développement", "## Contexte", "## Analyse technique", "### Problème", "### Solution proposée",
        "## Implémentation", "### Étapes", "### Code clés", "### Fichiers modifiés", "## Tests", "### Cas de test",
        "### Commandes", "## Déploiement", "### Checklist", "## Notes additionnelles"},
       {"**Feature/Bug**:", "**Ticket**:", "**Date**: 15/12/2025", "// Exemple de code", "- ``", "- [ ] Tests passent",
        "- [ ] Code review fait", "- [ ] Documentation mise à jour", "- [ ] Prêt pour merge"}},
      {"project", "Projet", "Planifiez et suivez vos projets", "Projet - ",
       {"# Projet", "## Vue d'ensemble", "## Objectifs", "### Objectif principal", "### Objectifs secondaires",
        "## Parties prenantes", "## Jalons (Milestones)", "### Phase 1 -", "### Phase 2 -", "### Phase 3 -", "## Ressources",
        "### Budget", "### Outils et technologies", "## Risques identifiés", "## Suivi"},
       {"**Date de début**: 15/12/2025", "**Statut**: 🔵 En cours", "- **Chef de projet**:", "**Échéance**:",
        "| Risque | Impact | Probabilité | Mitigation |", "**Dernière mise à jour**: 15/12/2025"}},
      {"daily-log", "Daily Log", "Journal quotidien de travail", "Daily Log - 15/12/2025",
       {"# Daily Log - lundi 15 décembre 2025", "## Objectifs du jour", "## Accomplissements", "### Tâche 1", "### Tâche 2",
        "## Défis rencontrés", "### Défi 1", "## Apprentissages", "## Notes diverses", "## Plan pour demain", "## Humeur du jour"},
       {"**Status**: ✅ Terminé / 🔄 En cours / ⏸️ En attente", "**Problème**:", "**Solution**:",
        "😊 Excellent | 🙂 Bien | 😐 Moyen | 😞 Difficile", "**Notes**:"}},
  };
  // Every date in the templates comes from the day passed here, which is why 15/12/2025 appears in
  // the expected lines.
  const auto made = notes::note_templates(monday);
  ASSERT_EQ(made.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& want = table[i];
    const auto& got = made[i];
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.name, want.name) << want.id;
    EXPECT_EQ(got.description, want.description) << want.id;
    EXPECT_EQ(got.title, want.title) << want.id;
    EXPECT_EQ(headings(got.body), want.headings) << want.id;
    for (const auto& line : want.lines) EXPECT_TRUE(has_line(got.body, line)) << want.id << ": " << line;
    // Any "{" left in a body fails this check, so no template text may contain a brace at all,
    // even a legitimate one.
    EXPECT_EQ(got.body.find('{'), std::string::npos) << want.id << ": a placeholder was left";
  }
  // The meeting's three agenda items and three tasks, the project's three empty-task pairs.
  const auto count = [](const std::string& body, const std::string& line) {
    std::istringstream in(body);
    int n = 0;
    // Counts exact whole-line matches. A bool adds 0 or 1.
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
  };
  // Index 1 is the meeting, 4 the project and 5 the daily log, following the table order above.
  EXPECT_EQ(count(made[1].body, "- [ ] "), 3);
  EXPECT_EQ(count(made[4].body, "- [ ] "), 6);
  // The daily log also has three empty checkbox lines.
  EXPECT_EQ(count(made[5].body, "- [ ] "), 3);
}

}  // namespace
}  // namespace brindle::stores_testing
