/*
 * Turns JSON records into CSV text and reads such text back. write_csv builds the header and then
 * each record's line cell by cell through csv_cell, which prefixes text and compact JSON with a
 * quote when it looks like a formula and then hands the result to csv_field for quoting. read_csv
 * walks the text one character at a time, with a single flag telling whether it is inside a quoted
 * field.
 */
#include "store/csv_writer.h"

namespace brindle::store {

namespace {

// Only the first character decides, so the text "-5" is defused while the JSON number -5 takes
// csv_cell's number branch and stays as it is.
bool looks_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
  }
}

std::string defused(std::string text) {
  if (looks_like_formula(text)) text.insert(text.begin(), '\'');
  return text;
}

}  // namespace

std::string csv_field(std::string_view text) {
  // Text with no comma, quote, line feed or carriage return comes back unchanged, so an empty text
  // stays empty; otherwise every quote is doubled inside enclosing quotes, e.g. a"b,c becomes
  // "a""b,c".
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_cell(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return csv_field(defused(value.get<std::string>()));
  // Dumped without defusing, so -3 is written as -3 and true as true.
  if (value.is_number() || value.is_boolean()) return csv_field(value.dump());
  return csv_field(defused(value.dump()));
}

std::string write_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::json>& records) {
  if (records.empty()) return {};
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    out += csv_field(columns[i]);
  }
  for (const auto& record : records) {
    out += '\n';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ',';
      // A record that is not an object, or lacks this column, leaves an empty cell between the
      // commas, so every line has as many fields as the header.
      auto it = record.is_object() ? record.find(columns[i]) : record.end();
      if (record.is_object() && it != record.end()) out += csv_cell(*it);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  // Empty text gives no rows; otherwise the last field and row are always pushed after the loop,
  // so "a,b\n" reads as [a,b] followed by a row holding one empty field.
  if (text.empty()) return rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  row.push_back(std::move(field));
  rows.push_back(std::move(row));
  return rows;
}

}  // namespace brindle::store
