// CsvWriter: spreadsheet files that any reader splits back into the same cells, and that no
// spreadsheet mistakes for formulas.
//
// Every field is quoted (RFC 4180): inner double quotes are doubled, commas and line breaks stay
// inside the field. A cell whose text begins with =, +, -, @, a tab or a carriage return is
// written with a leading single quote, because spreadsheet programs run such a cell as a formula
// when the file is opened ("=HYPERLINK(...)" from a task title would otherwise become a live
// link or a command). The quote shows in the cell; the text after it is unchanged.
//
// Self-contained; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace brindle::store {

struct CsvOptions {
  // Between rows (and after the last one when `final_line_end`). RFC 4180 names CRLF; the board
  // export joins its lines with a line feed.
  std::string line_end = "\n";
  bool final_line_end = false;
  // Prefix for cells a spreadsheet would take for a formula.
  bool guard_formulas = true;
};

// One field as it is written: quoted, quotes doubled, formula guard applied.
std::string csv_field(std::string_view text, bool guard_formulas = true);

// True when a spreadsheet would read this cell as a formula.
bool csv_looks_like_formula(std::string_view text);

class CsvWriter {
 public:
  explicit CsvWriter(CsvOptions options = {}) : options_(std::move(options)) {}

  void add_row(const std::vector<std::string>& cells);
  // The rows written so far.
  std::string str() const;

 private:
  CsvOptions options_;
  std::string out_;
  bool first_ = true;
};

// Record-level files (the data export): a field is quoted only when it holds a comma, a quote, a
// line feed or a carriage return, and text cells get the same formula guard.
// One cell from a JSON value: null (or absent) is empty, text as it is (guarded), numbers and
// booleans in their JSON form, lists and objects as their compact JSON text (guarded).
std::string csv_cell(const nlohmann::json& value);

// The header line (the column names), then one line per record with each column's cell, lines
// joined by a line feed and none at the end. No records give an empty text (no header either).
std::string write_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::json>& records);

// Reads CSV text back into rows of fields (quoted fields, doubled quotes and line breaks inside
// quotes understood). The guarding quote is not removed. For tests and imports.
std::vector<std::vector<std::string>> read_csv(std::string_view text);

}  // namespace brindle::store
