// CSV text in the form RFC 4180 describes: fields separated by commas, records by a line feed,
// a field enclosed in double quotes (inner quotes doubled) when it holds a comma, a quote, a
// line feed or a carriage return. Cells are also defused for spreadsheets: a text cell that
// begins with "=", "+", "-", "@", a tab or a carriage return would be read as a formula (and
// could run one), so it gets a leading single quote. Numbers and booleans are written as they
// are, so a negative number stays a number. Pure functions, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace brindle::store {

// One cell from a JSON value: null (or absent) is empty, text as it is (defused), numbers and
// booleans in their JSON form, lists and objects as their compact JSON text (defused).
std::string csv_cell(const nlohmann::json& value);
// A field quoted when it needs to be.
std::string csv_field(std::string_view text);

// The header line (the column names), then one line per record with each column's cell, lines
// joined by a line feed and none at the end. No records give an empty text (no header either).
std::string write_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::json>& records);

// Reads CSV text back into rows of fields (quoted fields, doubled quotes and line breaks inside
// quotes understood). The defusing quote is not removed. For tests and imports.
std::vector<std::vector<std::string>> read_csv(std::string_view text);

}  // namespace brindle::store
