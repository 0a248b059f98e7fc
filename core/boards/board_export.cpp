/*
 * Turns a board into a downloadable file. export_data gathers the board, its live columns and its
 * live tasks; export_board picks the writer by format and names the file after the title and the
 * local export time. The CSV and Markdown writers place each task with column_of_task, so a card
 * sits in the same column as on screen. The image and PDF bytes come from board_picture. Local
 * times shift UTC by the clock's offset in minutes.
 */
#include "boards/board_export.h"

#include <chrono>
#include <cstdio>

#include "boards/board_picture.h"
#include "bridge/error.h"
#include "store/csv_writer.h"

namespace brindle::boards {

namespace {

std::string text(const Json& r, const char* f) {
  auto it = r.find(f);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// A field is set only when present, not null and not an empty string.
bool set(const Json& r, const char* f) { return r.contains(f) && !r[f].is_null() && !(r[f].is_string() && r[f].get<std::string>().empty()); }
// Missing fields are written as null, so every exported object carries the same keys.
Json pick(const Json& r, std::initializer_list<const char*> fields) {
  Json out = Json::object();
  for (const char* f : fields) out[f] = r.contains(f) ? r[f] : Json(nullptr);
  return out;
}

// A moment as the user's local wall time.
std::chrono::local_time<std::chrono::milliseconds> local_of(Moment m, int offset_minutes) {
  // The offset is added to the UTC instant, so a +60 offset turns 23:30 UTC into 00:30 on the next
  // local day.
  return std::chrono::local_time<std::chrono::milliseconds>{m.time_since_epoch() + std::chrono::minutes(offset_minutes)};
}

// The short French date form, dd/MM/yyyy.
std::string short_date(Moment m, int offset_minutes) {
  const auto day = std::chrono::floor<std::chrono::days>(local_of(m, offset_minutes));
  const std::chrono::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                static_cast<int>(ymd.year()));
  return buf;
}

// Text that is not ISO 8601 is passed through unchanged, and a missing field gives "".
std::string short_date_of(const Json& r, const char* f, int offset_minutes) {
  const std::string t = text(r, f);
  if (auto m = parse_iso8601(t)) return short_date(*m, offset_minutes);
  return t;
}

// Non-string tags are skipped, and the rest are joined with ", ".
std::string tags_of(const Json& task) {
  std::string out;
  auto it = task.find("tags");
  if (it == task.end() || !it->is_array()) return out;
  for (const auto& t : *it) {
    if (!t.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += t.get<std::string>();
  }
  return out;
}

}  // namespace

BoardData export_data(const Json& board, const std::vector<Json>& columns, const std::vector<Json>& tasks) {
  // Only tasks whose board_id equals the board's id are taken. Unlike task_on_board, a task with
  // no board_id is not added, even for the default board.
  BoardData d{board, live_columns(columns), {}};
  const std::string id = text(board, "id");
  for (const auto& t : tasks) {
    const bool live = !t.contains("deleted_at") || t["deleted_at"].is_null();
    if (live && text(t, "board_id") == id) d.tasks.push_back(t);
  }
  return d;
}

std::string export_file_name(const std::string& title, const ExportClock& clock, const std::string& extension) {
  std::string name;
  bool in_space = false;
  // Each run of whitespace becomes one '-', ASCII capitals are lowered, and control and
  // path-reserved characters become '-'. For example, "My  Board" gives "my-board".
  for (unsigned char c : title) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (space) {
      if (!in_space) name += '-';
      in_space = true;
      continue;
    }
    in_space = false;
    if (c >= 'A' && c <= 'Z') name += static_cast<char>(c + 32);
    else if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
             c == '<' || c == '>' || c == '|')
      name += '-';
    else name += static_cast<char>(c);
  }
  // An empty title, or one of dots only, becomes "board", so name is never empty when front() is
  // read below.
  if (name.find_first_not_of('.') == std::string::npos) name = "board";
  // A leading dot would hide the file.
  if (name.front() == '.') name.front() = '-';
  const auto local = std::chrono::floor<std::chrono::seconds>(local_of(clock.now, clock.utc_offset_minutes));
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd{day};
  // The suffix is the local time as -YYYY-MM-DD-HHMMSS, to the second, so exports of one board a
  // second apart get different names.
  const std::chrono::hh_mm_ss hms{local - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04d-%02u-%02u-%02ld%02ld%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  return name + stamp + extension;
}

std::string board_json(const BoardData& d, const ExportClock& clock) {
  Json doc = Json::object();
  // Only these fields are exported, with "exported_at" in UTC ISO 8601 and a fixed "1.0" version
  // next to them.
  doc["board"] = pick(d.board, {"id", "title", "description", "color", "template_type", "is_default", "created_at", "updated_at"});
  doc["columns"] = Json::array();
  for (const auto& c : d.columns) doc["columns"].push_back(pick(c, {"id", "title", "color", "position", "wip_limit", "is_done_column"}));
  doc["tasks"] = Json::array();
  for (const auto& t : d.tasks)
    doc["tasks"].push_back(pick(t, {"id", "title", "description", "status", "priority", "tags", "due_date", "completed_at",
                                    "created_at", "updated_at"}));
  doc["exported_at"] = format_iso8601(clock.now);
  doc["version"] = "1.0";
  return doc.dump(2);
}

std::string board_csv(const BoardData& d) {
  store::CsvWriter csv;
  csv.add_row({"Title", "Description", "Status", "Priority", "Tags", "Due Date", "Completed", "Created At"});
  for (const auto& t : d.tasks) {
    // The Status cell shows the title of the column the task sits in. When no column takes it, the
    // raw status field is shown instead.
    const std::string col = column_of_task(t, d.columns);
    std::string status = text(t, "status");
    for (const auto& c : d.columns)
      if (!col.empty() && text(c, "id") == col) status = text(c, "title");
    csv.add_row({text(t, "title"), text(t, "description"), status, text(t, "priority"), tags_of(t), text(t, "due_date"),
                 set(t, "completed_at") ? "Yes" : "No", text(t, "created_at")});
  }
  return csv.str();
}

std::string board_markdown(const BoardData& d, const ExportClock& clock) {
  const int off = clock.utc_offset_minutes;
  std::string md = "# " + text(d.board, "title") + "\n\n";
  if (set(d.board, "description")) md += text(d.board, "description") + "\n\n";
  md += "**Created:** " + short_date_of(d.board, "created_at", off) + "\n";
  md += "**Last Updated:** " + short_date_of(d.board, "updated_at", off) + "\n\n---\n\n";
  // Tasks are grouped by column index so the sections follow column position. A task that matches
  // no column appears in no section.
  std::vector<std::vector<const Json*>> per_column(d.columns.size());
  for (const auto& t : d.tasks) {
    const std::string col = column_of_task(t, d.columns);
    for (std::size_t i = 0; i < d.columns.size(); ++i)
      if (!col.empty() && text(d.columns[i], "id") == col) per_column[i].push_back(&t);
  }
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    const Json& c = d.columns[i];
    md += "## " + text(c, "title");
    // A WIP limit is shown as current count over limit, e.g. "(WIP: 4/3)", and only when the limit
    // is an integer.
    if (c.contains("wip_limit") && c["wip_limit"].is_number_integer())
      md += " (WIP: " + std::to_string(per_column[i].size()) + "/" + std::to_string(c["wip_limit"].get<long long>()) + ")";
    md += "\n\n";
    if (per_column[i].empty()) {
      md += "*No tasks*\n\n";
      continue;
    }
    for (const Json* t : per_column[i]) {
      md += std::string("### ") + (set(*t, "completed_at") ? "✅" : "⬜") + " " + text(*t, "title") + "\n\n";
      if (set(*t, "description")) md += text(*t, "description") + "\n\n";
      md += "- **Priority:** " + (set(*t, "priority") ? text(*t, "priority") : std::string("None")) + "\n";
      if (const std::string tags = tags_of(*t); !tags.empty()) md += "- **Tags:** " + tags + "\n";
      if (set(*t, "due_date")) md += "- **Due Date:** " + short_date_of(*t, "due_date", off) + "\n";
      md += "\n";
    }
  }
  // The footer date is the local export day in dd/MM/yyyy form.
  md += "---\n\n*Exported from Brindle on " + short_date(clock.now, off) + "*";
  return md;
}

ExportFile export_board(const BoardData& d, const std::string& format, const ExportClock& clock) {
  const std::string title = text(d.board, "title");
  if (format == "json") return {export_file_name(title, clock, ".json"), "application/json", board_json(d, clock)};
  if (format == "csv") return {export_file_name(title, clock, ".csv"), "text/csv", board_csv(d)};
  if (format == "markdown") return {export_file_name(title, clock, ".md"), "text/markdown", board_markdown(d, clock)};
  if (format == "image") return {export_file_name(title, clock, ".png"), "image/png", board_png(d)};
  if (format == "pdf") return {export_file_name(title, clock, ".pdf"), "application/pdf", board_pdf(d)};
  // Any other format, including a wrong case such as "JSON", is rejected as invalid input before
  // any file is built.
  throw Error("invalid_input", "format must be one of image, pdf, json, csv, markdown");
}

}  // namespace brindle::boards
