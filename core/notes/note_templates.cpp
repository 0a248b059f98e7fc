/*
 * Builds the note templates offered when a note is created, with the day filled into their
 * Markdown bodies. The bridge command takes an optional "today" as YYYY-MM-DD, or else reads the
 * local clock. note_templates then formats that day as a short date and as a long French date. It
 * puts these in place of the {today} and {long} marks of each body. Each template carries an id, a
 * name, a description, a title and a body.
 */
#include "notes/note_templates.h"

#include <ctime>
#include <cstdio>

#include "bridge/error.h"

namespace brindle::notes {

namespace asio = boost::asio;
namespace chr = std::chrono;

namespace {

// The list starts with Sunday, matching chrono's c_encoding, which numbers Sunday 0.
constexpr const char* kWeekdays[] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
constexpr const char* kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                   "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// Stand-alone lines ("**Date**: ...") are separate paragraphs, so that the editor's Markdown
// import keeps each on its own line instead of joining them into one paragraph.
constexpr const char* kMeeting = R"(# Réunion

## Date et heure
- **Date**: {today}
- **Durée**:
- **Lieu/Visio**:

## Participants
- 
- 

## Ordre du jour
1. 
2. 
3. 

## Notes
### Point 1


### Point 2



## Décisions prises
- 
- 

## Actions à suivre
- [ ] 
- [ ] 
- [ ] 

## Prochaine réunion
**Date**:)";

constexpr const char* kBrainstorming = R"(# Brainstorming

## Sujet
**Objectif**:

## Contexte



## Idées
### Idée 1
**Description**:

**Pour**:
- 

**Contre**:
- 

### Idée 2
**Description**:

**Pour**:
- 

**Contre**:
- 

### Idée 3
**Description**:

**Pour**:
- 

**Contre**:
- 

## Synthèse
**Meilleure(s) idée(s)**:
- 

**Prochaines étapes**:
1. 
2. 
3. )";

constexpr const char* kDev = R"(# Notes de Développement

## Contexte
**Feature/Bug**:

**Ticket**:

**Date**: {today}

## Analyse technique
### Problème


### Solution proposée



## Implémentation
### Étapes
1. 
2. 
3. 

### Code clés
```typescript
// Exemple de code
```

### Fichiers modifiés
- ``
- ``

## Tests
### Cas de test
- [ ] 
- [ ] 

### Commandes
```bash
scripts/test
```

## Déploiement
### Checklist
- [ ] Tests passent
- [ ] Code review fait
- [ ] Documentation mise à jour
- [ ] Prêt pour merge

## Notes additionnelles
)";

constexpr const char* kProject = R"(# Projet

## Vue d'ensemble
**Nom du projet**:

**Date de début**: {today}

**Date de fin prévue**:

**Statut**: 🔵 En cours

## Objectifs
### Objectif principal


### Objectifs secondaires
- 
- 

## Parties prenantes
- **Chef de projet**:
- **Équipe**:
- **Sponsors**:

## Jalons (Milestones)
### Phase 1 -
**Échéance**:

**Objectifs**:
- [ ] 
- [ ] 

### Phase 2 -
**Échéance**:

**Objectifs**:
- [ ] 
- [ ] 

### Phase 3 -
**Échéance**:

**Objectifs**:
- [ ] 
- [ ] 

## Ressources
### Budget


### Outils et technologies
- 
- 

## Risques identifiés
| Risque | Impact | Probabilité | Mitigation |
|--------|--------|-------------|------------|
|        |        |             |            |

## Suivi
**Dernière mise à jour**: {today})";

// This is the only body with the {long} mark; kBrainstorming has no mark at all.
constexpr const char* kDailyLog = R"(# Daily Log - {long}

## Objectifs du jour
- [ ] 
- [ ] 
- [ ] 

## Accomplissements
### Tâche 1
**Status**: ✅ Terminé / 🔄 En cours / ⏸️ En attente

**Notes**:

### Tâche 2
**Status**: ✅ Terminé / 🔄 En cours / ⏸️ En attente

**Notes**:

## Défis rencontrés
### Défi 1
**Problème**:

**Solution**:

## Apprentissages
- 
- 

## Notes diverses



## Plan pour demain
1. 
2. 
3. 

## Humeur du jour
😊 Excellent | 🙂 Bien | 😐 Moyen | 😞 Difficile

**Notes**:)";

std::string fill(std::string text, const std::string& today, const std::string& long_day) {
  // Each search resumes after the inserted value, so a value that itself held a mark is not
  // expanded again. Every occurrence is replaced, as the project body's two {today} marks need.
  for (const auto& [mark, value] : {std::pair<std::string, const std::string&>{"{today}", today}, {"{long}", long_day}})
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

chr::year_month_day local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r gives the day in the machine's time zone. tm_year counts from 1900 and tm_mon from
  // 0, hence the offsets.
  localtime_r(&now, &tm);
  return chr::year{tm.tm_year + 1900} / chr::month{static_cast<unsigned>(tm.tm_mon + 1)} /
         chr::day{static_cast<unsigned>(tm.tm_mday)};
}

chr::year_month_day parse_day(const bridge::Args& a) {
  const std::string text = a.string("today");
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // The length check and the expected count of 3 work together. The trailing %c is filled only
  // when characters remain after the day, which makes the count 4. For example, "24-1-1abcd" has
  // ten characters but leaves a tail, so it fails.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3)
    a.fail("today", "must be a day as YYYY-MM-DD");
  const chr::year_month_day day{chr::year{y}, chr::month{m}, chr::day{d}};
  // The pattern alone accepts month 13 or day 31 of a 30-day month; ok() refuses such days.
  if (!day.ok()) a.fail("today", "must be a day as YYYY-MM-DD");
  return day;
}

}  // namespace

std::string french_short_date(chr::year_month_day day) {
  char out[16];
  // Day and month are padded to two digits and the year to four, in day/month/year order; day 7
  // prints as 07.
  std::snprintf(out, sizeof out, "%02u/%02u/%04d", static_cast<unsigned>(day.day()), static_cast<unsigned>(day.month()),
                static_cast<int>(day.year()));
  return out;
}

std::string french_long_date(chr::year_month_day day) {
  // The weekday comes from converting the day to sys_days, and its c_encoding indexes kWeekdays.
  // The month number minus 1 indexes kMonths. Unlike the short form, the day number here is not
  // padded.
  const chr::weekday wd{chr::sys_days{day}};
  return std::string(kWeekdays[wd.c_encoding()]) + " " + std::to_string(static_cast<unsigned>(day.day())) + " " +
         kMonths[static_cast<unsigned>(day.month()) - 1] + " " + std::to_string(static_cast<int>(day.year()));
}

std::vector<NoteTemplate> note_templates(chr::year_month_day today) {
  const std::string s = french_short_date(today);
  const std::string l = french_long_date(today);
  // Only the daily log's title contains the date. The other titles end in " - ", and the blank
  // template has an empty title and body.
  return {
      {"blank", "Note vierge", "Commencez avec une note vide", "", ""},
      {"meeting", "Réunion", "Organisez vos notes de réunion", "Réunion - ", fill(kMeeting, s, l)},
      {"brainstorming", "Brainstorming", "Capturez et organisez vos idées", "Brainstorming - ", fill(kBrainstorming, s, l)},
      {"dev", "Dev", "Documentez vos notes techniques", "Dev - ", fill(kDev, s, l)},
      {"project", "Projet", "Planifiez et suivez vos projets", "Projet - ", fill(kProject, s, l)},
      {"daily-log", "Daily Log", "Journal quotidien de travail", "Daily Log - " + s, fill(kDailyLog, s, l)},
  };
}

nlohmann::json to_json(const NoteTemplate& t) {
  return {{"id", t.id}, {"name", t.name}, {"description", t.description}, {"title", t.title}, {"body", t.body}};
}

void register_note_template_commands(bridge::CommandRegistry& r) {
  r.add("plugin:notes|noteTemplates", [](const bridge::CallContext&, const bridge::Args& a) -> asio::awaitable<nlohmann::json> {
    // Without "today" the local clock's day is used. A malformed "today" is refused through
    // parse_day's a.fail and does not fall back to the clock.
    const auto day = a.has("today") ? parse_day(a) : local_today();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& t : note_templates(day)) out.push_back(to_json(t));
    co_return out;
  });
}

}  // namespace brindle::notes
