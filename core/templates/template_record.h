// Project template records: the checks every template passes before it is stored, whatever it
// comes from (the form, an imported file, the AI generator), and the file form of a template.
//
// A template's fields and its structure are checked field by field: types, lengths, the closed
// lists (priorities, statuses, complexities, colours) and the shape of the structure (four lists
// of flat items; nothing nested deeper). A failure throws brindle::Error("invalid_template") whose
// text starts with "Invalid template format" and names the field ("structure.tasks[2].priority
// must be one of low, medium, high"); nothing is cut or guessed, so a bad file creates nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace brindle::templates {

using Json = nlohmann::json;

// Largest template file accepted by import (bytes of JSON text).
inline constexpr std::size_t kMaxTemplateFile = 1024 * 1024;

// The fields a user may give a template (name, description, category, icon, color, structure,
// tags, ai_prompt, complexity_estimate, duration_estimate, is_public), checked and in their
// stored form: a missing structure list becomes an empty one, null optional fields are left out.
// `whole`: a new template (name required, defaults filled: category "custom", icon "FileText",
// color "#6366f1", empty structure and tags); otherwise the changes of an update (only the
// fields given). Fields outside that list are ignored.
Json checked_fields(const Json& fields, bool whole);

// The structure alone: {folders, tasks, notes, checklist}.
Json checked_structure(const Json& structure);

// A template file's text: parsed, at most kMaxTemplateFile bytes, with a non-empty name, category
// and structure, then checked_fields(whole). Throws "Invalid template format..." otherwise.
Json parse_template_file(const std::string& text);

// The file form of a stored template: the record without id, user_id, synced, version,
// usage_count, favorite_count, created_at, updated_at and deleted_at, indented by two spaces.
std::string template_file(const Json& record);

}  // namespace brindle::templates
