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

}  // namespace brindle::store
