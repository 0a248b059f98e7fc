// Board export: a board as a file the user keeps. The data formats (JSON, CSV, Markdown) and the
// picture formats (PNG, PDF, see board_picture.h) are all made here from the board's records, so
// the desktop and a browser in serve mode get the same file.
//
// Any thread; pure functions of their inputs.
#pragma once

#include <string>
#include <vector>

#include "boards/board.h"

namespace brindle::boards {

struct BoardData {
  Json board;                // the local board record
  std::vector<Json> columns;  // live, by position
  std::vector<Json> tasks;    // the tasks whose board_id is the board
};

// The board, its live columns and the listed tasks that name it (on the default board, tasks
// without a board are not exported).
BoardData export_data(const Json& board, const std::vector<Json>& columns, const std::vector<Json>& tasks);

struct ExportClock {
  Moment now;
  // Minutes east of UTC of the user's local time (file names and dates in the Markdown).
  int utc_offset_minutes = 0;
};

struct ExportFile {
  std::string file_name;
  std::string mime_type;
  std::string bytes;
};

// "image", "pdf", "json", "csv" or "markdown"; throws brindle::Error(invalid_input) otherwise.
ExportFile export_board(const BoardData& data, const std::string& format, const ExportClock& clock);

// "<title in lower case, each run of white space as ->-yyyy-MM-dd-HHmmss<extension>". Path
// separators, control characters and the other characters file systems refuse become "-", and a
// name left empty or made only of dots reads "board": the name is always one plain file name.
std::string export_file_name(const std::string& title, const ExportClock& clock, const std::string& extension);

std::string board_json(const BoardData& data, const ExportClock& clock);
std::string board_csv(const BoardData& data);
std::string board_markdown(const BoardData& data, const ExportClock& clock);

}  // namespace brindle::boards
