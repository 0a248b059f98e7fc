// Board picture: the board drawn from its records as the kanban page lays it out (320 px columns
// side by side, the cards in order, the count badge red over the WIP limit), at twice the screen
// size on a white background. Drawn with cairo and pango rather than captured from a web view, so
// the same board gives the same file on the desktop and in serve mode, and no window is needed.
//
// Any thread (each call has its own surfaces). Throws brindle::Error("export_failed") when cairo
// cannot make the file.
#pragma once

#include <string>

#include "boards/board_export.h"

namespace brindle::boards {

// Picture size in pixels for the board (twice the layout's size).
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize board_picture_size(const BoardData& data);

// PNG bytes.
std::string board_png(const BoardData& data);
// One-page PDF whose page is the picture's size (one unit per pixel), drawn as vectors.
std::string board_pdf(const BoardData& data);

}  // namespace brindle::boards
