// NoteTemplates: the six fixed note templates of the notes page's chooser ("blank", "meeting",
// "brainstorming", "dev", "project", "daily-log"), each with its name, description, default title
// and default Markdown body. Titles and bodies carry the day they are made for, in French: the
// short form "16/12/2026" and, for the daily log's heading, the long form "mercredi 16 décembre 2026".
//
// Pure functions of the day given; no clock, no store, any thread.
//
// Bridge binding (group "notes"):
//   plugin:notes|noteTemplates  {today?: "YYYY-MM-DD"} -> [{id, name, description, title, body}]
// `today` is the page's own calendar day (the user's); without it the core's local day is used.
// A `today` that is not a real day rejects the call (bad_arguments) and nothing is made.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/command_registry.h"

namespace brindle::notes {

struct NoteTemplate {
  std::string id, name, description, title, body;
};

// "16/12/2026"
std::string french_short_date(std::chrono::year_month_day day);
// "mercredi 16 décembre 2026"
std::string french_long_date(std::chrono::year_month_day day);

// The templates in chooser order, made for `today` (which must be ok()).
std::vector<NoteTemplate> note_templates(std::chrono::year_month_day today);

nlohmann::json to_json(const NoteTemplate& t);

void register_note_template_commands(bridge::CommandRegistry& registry);

}  // namespace brindle::notes
