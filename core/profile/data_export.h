// The user's data export: what is read (one list per backend table, texts from the decrypted
// views, never the sealed tables), and the files made of it. JSON: one object, two-space
// indentation, {user, tasks, notes, <every other table>, exported_at}. CSV: one file per table
// that has a column list below (tasks, notes, folders, tags), through store/csv_writer.h.
// The builders are pure functions (any thread); reading is ProfileService::read_export.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace brindle::profile {

using Json = nlohmann::json;

// One exported table: its key in the JSON object, the backend relation it is read from, whether
// soft-deleted rows are left out, and its CSV columns (none: JSON only).
struct ExportTable {
  const char* key;
  const char* source;
  bool soft_delete;
  std::vector<std::string> csv_columns;
  const char* csv_name;  // file name stem, "brindle-<stem>-{date}.csv"
};
const std::vector<ExportTable>& export_tables();

struct ExportData {
  Json user = Json::object();  // {email, created_at}
  Json tables = Json::object();  // key -> list of rows
  std::string exported_at;       // ISO 8601
};

struct ExportFile {
  std::string name;
  std::string media_type;
  std::string text;
  Json to_json() const { return {{"name", name}, {"mediaType", media_type}, {"text", text}}; }
};

// `date` is the UTC date of the export, YYYY-MM-DD.
ExportFile export_json(const ExportData& data, const std::string& date);
std::vector<ExportFile> export_csv(const ExportData& data, const std::string& date);

}  // namespace brindle::profile
