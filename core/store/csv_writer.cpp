#include "store/csv_writer.h"

namespace brindle::store {

bool csv_looks_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

std::string csv_field(std::string_view text, bool guard_formulas) {
  std::string out;
  out.reserve(text.size() + 3);
  out += '"';
  if (guard_formulas && csv_looks_like_formula(text)) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void CsvWriter::add_row(const std::vector<std::string>& cells) {
  if (!first_) out_ += options_.line_end;
  first_ = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out_ += ',';
    out_ += csv_field(cells[i], options_.guard_formulas);
  }
}

std::string CsvWriter::str() const {
  if (options_.final_line_end && !first_) return out_ + options_.line_end;
  return out_;
}

namespace {

std::string defused(std::string text) {
  if (csv_looks_like_formula(text)) text.insert(text.begin(), '\'');
  return text;
}

// Quoted only when it must be.
std::string minimal_field(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string csv_cell(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return minimal_field(defused(value.get<std::string>()));
  if (value.is_number() || value.is_boolean()) return minimal_field(value.dump());
  return minimal_field(defused(value.dump()));
}

std::string write_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::json>& records) {
  if (records.empty()) return {};
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    out += minimal_field(columns[i]);
  }
  for (const auto& record : records) {
    out += '\n';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ',';
      auto it = record.is_object() ? record.find(columns[i]) : record.end();
      if (record.is_object() && it != record.end()) out += csv_cell(*it);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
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
