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

}  // namespace brindle::store
