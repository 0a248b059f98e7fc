/*
 * Validates template records and template files. checked_fields checks the top-level fields of a
 * whole record or of a partial change and passes the structure to checked_structure, which checks
 * its four lists item by item through item, text, one_of and tag_list. Every check builds a new
 * object holding only accepted values, so unknown plain fields are left out. Any failure throws
 * Error("invalid_template") naming the path of the offending value, such as
 * structure.tasks[2].title. parse_template_file runs an imported file through the same checks, and
 * template_file writes a record back out without its bookkeeping fields.
 */
#include "templates/template_record.h"

#include <regex>
#include <set>

#include "bridge/error.h"

namespace brindle::templates {

namespace {

// The limits count characters (code points, see chars), not bytes; kMaxItems applies to each
// structure list separately.
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxText = 5000;
constexpr std::size_t kMaxContent = 100000;
constexpr std::size_t kMaxTag = 50;
constexpr std::size_t kMaxTags = 50;
constexpr std::size_t kMaxItems = 200;

[[noreturn]] void invalid(const std::string& where, const std::string& what) {
  throw Error("invalid_template", "Invalid template format: " + where + " " + what);
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is 0xC3 0xA9 and counts
// once.
std::size_t chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Empty text counts as blank.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

std::string text(const Json& v, const std::string& where, std::size_t max, bool required) {
  if (!v.is_string()) invalid(where, "must be text");
  const std::string s = v.get<std::string>();
  // Blankness is tested before length, so a required text that is all spaces reports "is
  // required".
  if (required && blank(s)) invalid(where, "is required");
  if (chars(s) > max) invalid(where, "is longer than " + std::to_string(max) + " characters");
  return s;
}

std::string one_of(const Json& v, const std::string& where, const std::set<std::string>& allowed, const char* list) {
  if (!v.is_string() || !allowed.count(v.get<std::string>())) invalid(where, std::string("must be one of ") + list);
  return v.get<std::string>();
}

Json tag_list(const Json& v, const std::string& where) {
  if (!v.is_array()) invalid(where, "must be a list of texts");
  // Each tag must be non-blank text of at most 50 characters; errors name the tag's index, as in
  // tags[3].
  if (v.size() > kMaxTags) invalid(where, "has more than " + std::to_string(kMaxTags) + " tags");
  Json out = Json::array();
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(text(v[i], where + "[" + std::to_string(i) + "]", kMaxTag, true));
  return out;
}

// One item of a structure list: an object whose members are the known ones, each of its type;
// anything else (a nested list of sub-items, a member of an unknown kind) is refused.
Json item(const Json& v, const std::string& where, const char* kind) {
  if (!v.is_object()) invalid(where, "must be an object");
  const std::string k = kind;
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string f = it.key(), at = where + "." + f;
    const Json& x = *it;
    // Null members are dropped as if absent, so they neither fail a check nor satisfy the required
    // name or title.
    if (x.is_null()) continue;
    if (k == "folders" && f == "name") out[f] = text(x, at, kMaxName, true);
    else if (f == "description" && k != "notes") out[f] = text(x, at, kMaxText, false);
    else if (k == "tasks" && f == "title") out[f] = text(x, at, kMaxName * 2, true);
    else if (k == "tasks" && f == "priority") out[f] = one_of(x, at, {"low", "medium", "high"}, "low, medium, high");
    else if (k == "tasks" && f == "status") out[f] = one_of(x, at, {"todo", "in-progress", "done"}, "todo, in-progress, done");
    else if (k == "notes" && f == "title") out[f] = text(x, at, kMaxName * 2, true);
    else if (k == "notes" && f == "content") out[f] = text(x, at, kMaxContent, false);
    else if (k != "folders" && f == "tags") out[f] = tag_list(x, at);
    else if (x.is_object() || x.is_array()) invalid(at, "is not supported (templates hold flat lists)");
    // Plain values the application does not use are left out rather than refused.
  }
  // A folder needs a name, and a task or note a title. This is checked after the loop, so the
  // order of members does not matter.
  const char* required = k == "folders" ? "name" : "title";
  if (!out.contains(required)) invalid(where + "." + required, "is required");
  return out;
}

}  // namespace

Json checked_structure(const Json& s) {
  if (!s.is_object()) invalid("structure", "must be an object with folders, tasks, notes and checklist");
  Json out = Json::object();
  for (const char* list : {"folders", "tasks", "notes", "checklist"}) {
    const std::string where = std::string("structure.") + list;
    out[list] = Json::array();
    // All four lists are present in the result, empty when missing or null, so readers need not
    // test for them.
    if (!s.contains(list) || s[list].is_null()) continue;
    const Json& items = s[list];
    if (!items.is_array()) invalid(where, "must be a list");
    if (items.size() > kMaxItems) invalid(where, "has more than " + std::to_string(kMaxItems) + " items");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      // Checklist entries are plain texts of up to 5000 characters and may be blank; the other
      // lists hold objects checked by item.
      if (std::string(list) == "checklist") out[list].push_back(text(items[i], at, kMaxText, false));
      else out[list].push_back(item(items[i], at, list));
    }
  }
  // This runs after the four lists, so any other non-null member, such as "subtasks", is refused
  // instead of dropped.
  for (auto it = s.begin(); it != s.end(); ++it)
    if (!out.contains(it.key()) && !it->is_null()) invalid("structure." + it.key(), "is not supported");
  return out;
}

Json checked_fields(const Json& f, bool whole) {
  if (!f.is_object()) invalid("template", "must be an object");
  Json out = Json::object();
  // A member set to null counts as not given.
  auto given = [&](const char* name) { return f.contains(name) && !f[name].is_null(); };
  if (given("name")) out["name"] = text(f["name"], "name", kMaxName, true);
  else if (whole || f.contains("name")) invalid("name", "is required");
  if (given("description")) out["description"] = text(f["description"], "description", kMaxText, false);
  if (given("category")) out["category"] = text(f["category"], "category", 50, true);
  if (given("icon")) out["icon"] = text(f["icon"], "icon", 50, true);
  if (given("color")) {
    static const std::regex hex("^#[0-9a-fA-F]{6}$");
    // Example: "#6366F1" passes, while "#66f" and "6366f1" fail.
    if (!f["color"].is_string() || !std::regex_match(f["color"].get<std::string>(), hex))
      invalid("color", "must be # followed by six hexadecimal digits");
    out["color"] = f["color"];
  }
  if (given("structure")) out["structure"] = checked_structure(f["structure"]);
  if (given("tags")) out["tags"] = tag_list(f["tags"], "tags");
  if (given("ai_prompt")) out["ai_prompt"] = text(f["ai_prompt"], "ai_prompt", kMaxText, false);
  if (given("complexity_estimate"))
    out["complexity_estimate"] = one_of(f["complexity_estimate"], "complexity_estimate", {"simple", "medium", "complex"},
                                        "simple, medium, complex");
  if (given("duration_estimate")) {
    const Json& d = f["duration_estimate"];
    // Only JSON integers from 1 to 3650 pass; 2.0 or "7" is refused.
    if (!d.is_number_integer() || d.get<std::int64_t>() < 1 || d.get<std::int64_t>() > 3650)
      invalid("duration_estimate", "must be a whole number of days from 1 to 3650");
    out["duration_estimate"] = d;
  }
  if (given("is_public")) {
    if (!f["is_public"].is_boolean()) invalid("is_public", "must be true or false");
    out["is_public"] = f["is_public"];
  }
  // Defaults fill a whole record only, so a partial change never overwrites stored values it does
  // not mention.
  if (whole) {
    if (!out.contains("category")) out["category"] = "custom";
    if (!out.contains("icon")) out["icon"] = "FileText";
    if (!out.contains("color")) out["color"] = "#6366f1";
    if (!out.contains("description")) out["description"] = "";
    if (!out.contains("structure")) out["structure"] = checked_structure(Json::object());
    if (!out.contains("tags")) out["tags"] = Json::array();
    if (!out.contains("is_public")) out["is_public"] = false;
  }
  return out;
}

Json parse_template_file(const std::string& text) {
  if (text.size() > kMaxTemplateFile)
    throw Error("invalid_template", "Invalid template format: the file is larger than 1 MB");
  // Parse errors come back as a discarded value instead of an exception, so every failure leaves
  // as invalid_template.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw Error("invalid_template", "Invalid template format: the file is not JSON");
  if (!parsed.is_object()) invalid("template", "must be an object");
  // Files are checked more strictly than checked_fields does: category must be given and structure
  // must be a non-empty object, so defaults cannot fill them.
  for (const char* f : {"name", "category"})
    if (!parsed.contains(f) || !parsed[f].is_string() || blank(parsed[f].get<std::string>())) invalid(f, "is required");
  if (!parsed.contains("structure") || !parsed["structure"].is_object() || parsed["structure"].empty())
    invalid("structure", "is required");
  return checked_fields(parsed, /*whole=*/true);
}

std::string template_file(const Json& record) {
  Json out = record;
  // Identity, ownership, sync, counter and timestamp fields are stripped; the rest is written with
  // two-space indentation.
  for (const char* f : {"id", "user_id", "synced", "version", "usage_count", "favorite_count", "created_at",
                        "updated_at", "deleted_at"})
    out.erase(f);
  return out.dump(2);
}

}  // namespace brindle::templates
