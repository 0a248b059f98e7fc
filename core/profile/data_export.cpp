/*
 * Turns one ExportData snapshot into download files. export_tables fixes the table list once,
 * export_json writes every listed table into a single JSON object, and export_csv writes one CSV
 * for each table that has columns. Both builders take rows from data.tables by key, and a key that
 * is missing or holds no array counts as no rows.
 */
#include "profile/data_export.h"

#include "store/csv_writer.h"

namespace brindle::profile {

const std::vector<ExportTable>& export_tables() {
  // Built once, on the first call. Only tasks, notes, folders and tags have CSV columns. The rest
  // have no columns and a null csv_name, which export_csv never reads because it skips tables with
  // no columns.
  static const std::vector<ExportTable> tables = {
      {"tasks", "tasks_decrypted", true,
       {"id", "title", "description", "status", "priority", "created_at", "updated_at", "due_date"}, "tasks"},
      {"notes", "notes_decrypted", true, {"id", "title", "content", "template_type", "created_at", "updated_at"}, "notes"},
      {"folders", "folders", true,
       {"id", "name", "description", "parent_folder_id", "color", "icon", "created_at", "updated_at"}, "folders"},
      {"tags", "tags", true, {"id", "name", "description", "color", "icon", "is_favorite", "created_at", "updated_at"},
       "tags"},
      {"note_folders", "note_folders", false, {}, nullptr},
      {"task_folders", "task_folders", false, {}, nullptr},
      {"note_tags", "note_tags", false, {}, nullptr},
      {"task_tags", "task_tags", false, {}, nullptr},
      {"boards", "boards", true, {}, nullptr},
      {"board_columns", "board_columns", true, {}, nullptr},
      {"timeblocks", "timeblocks", true, {}, nullptr},
      {"reminders", "reminders", false, {}, nullptr},
      {"pomodoro_sessions", "pomodoro_sessions", false, {}, nullptr},
      {"project_templates", "project_templates", true, {}, nullptr},
      {"voice_notes", "voice_notes", true, {}, nullptr},
      {"user_themes", "user_themes", false, {}, nullptr},
  };
  return tables;
}

namespace {

// Copies the rows under key into a vector. An absent key or a non-array value yields an empty list
// rather than an error.
std::vector<Json> rows_of(const ExportData& data, const char* key) {
  std::vector<Json> rows;
  auto it = data.tables.find(key);
  if (it != data.tables.end() && it->is_array())
    for (const auto& r : *it) rows.push_back(r);
  return rows;
}

}  // namespace

ExportFile export_json(const ExportData& data, const std::string& date) {
  Json out = Json::object();
  out["user"] = data.user;
  for (const auto& t : export_tables()) {
    auto it = data.tables.find(t.key);
    out[t.key] = it != data.tables.end() && it->is_array() ? *it : Json::array();
  }
  out["exported_at"] = data.exported_at;
  // The text is indented by two spaces and keeps non-ASCII as is. Invalid UTF-8 is replaced with
  // U+FFFD instead of throwing. The file name takes the form brindle-export-<date>.json.
  return {"brindle-export-" + date + ".json", "application/json", out.dump(2, ' ', false, Json::error_handler_t::replace)};
}

std::vector<ExportFile> export_csv(const ExportData& data, const std::string& date) {
  std::vector<ExportFile> files;
  for (const auto& t : export_tables()) {
    if (t.csv_columns.empty()) continue;
    files.push_back({std::string("brindle-") + t.csv_name + "-" + date + ".csv", "text/csv;charset=utf-8;",
                     store::write_csv(t.csv_columns, rows_of(data, t.key))});
  }
  return files;
}

}  // namespace brindle::profile
