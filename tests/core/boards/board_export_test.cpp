// Board files: CSV cells that split back as written and never run as formulas, the Markdown and
// JSON documents, safe file names, and pictures that decode at the right size (PNG) or as one
// page (PDF, read back with poppler's pdfinfo).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "boards/board_export.h"
#include "boards/board_picture.h"
#include "bridge/error.h"
#include "store/csv_writer.h"

namespace brindle::boards {
namespace {

// Id of the sample board; the columns and the exported tasks carry it, and the tasks that lack it
// or carry another id are the ones expected to be left out.
const char* kBoard = "11111111-1111-4111-8111-111111111111";

// Builds one column row for the sample board: wip stays null unless a limit is given, and done
// sets is_done_column; every column starts live, with deleted_at null.
Json column(const char* id, const char* title, int position, Json wip = nullptr, bool done = false) {
  return {{"id", id}, {"board_id", kBoard}, {"title", title}, {"position", position}, {"color", "#3b82f6"},
          {"wip_limit", wip}, {"is_done_column", done}, {"deleted_at", nullptr}};
}

// The sample gives every format text that is hard to escape: a double space in the title, an
// accented description, a title with quotes, a comma and a newline, and a title that starts with
// '='; the raw rows go through export_data, so the tests below see only what it keeps.
BoardData sample() {
  Json board = {{"id", kBoard}, {"title", "Sprint  Board"}, {"description", "Équipe web"}, {"color", "#6366f1"},
                {"template_type", "kanban"}, {"is_default", true}, {"created_at", "2026-03-01T10:00:00.000Z"},
                {"updated_at", "2026-03-14T23:30:00.000Z"}, {"synced", true}};
  std::vector<Json> columns = {column("c-todo", "To Do", 0), column("c-prog", "In Progress", 1, 3),
                               column("c-done", "Done", 2, nullptr, true), column("c-gone", "Old", 3)};
  // Soft-deleting the fourth column leaves three live ones, which is why the JSON expects three
  // columns and the PNG width is worked out for three.
  columns.back()["deleted_at"] = "2026-03-02T00:00:00.000Z";
  std::vector<Json> tasks = {
      {{"id", "t1"}, {"board_id", kBoard}, {"column_id", "c-prog"}, {"title", "Dire \"bonjour\", puis\npartir"},
       {"description", "a,b"}, {"status", "in-progress"}, {"priority", "high"}, {"tags", {"web", "urgent"}},
       {"due_date", "2026-03-20T23:00:00.000Z"}, {"created_at", "2026-03-02T08:00:00.000Z"}},
      {{"id", "t2"}, {"board_id", kBoard}, {"column_id", "c-prog"}, {"title", "=HYPERLINK(\"http://x\")"}, {"status", "todo"},
       {"created_at", "2026-03-03T08:00:00.000Z"}, {"completed_at", "2026-03-04T08:00:00.000Z"}, {"board_position", 1}},
      // Its column is gone: in the JSON and CSV with its raw status, not in the Markdown.
      {{"id", "t3"}, {"board_id", kBoard}, {"column_id", "c-gone"}, {"title", "Orpheline"}, {"status", "todo"},
       {"created_at", "2026-03-05T08:00:00.000Z"}},
      // Board-less, soft-deleted or on another board: not exported.
      {{"id", "t4"}, {"title", "Sans board"}, {"status", "todo"}},
      {{"id", "t5"}, {"board_id", kBoard}, {"title", "Supprimée"}, {"deleted_at", "2026-03-05T08:00:00.000Z"}},
  };
  // Per the expectations below, export_data keeps t1, t2 and t3 in this order and drops t4 and t5.
  return export_data(board, columns, tasks);
}

// The 60 is an offset in minutes: file name stamps read 10:00:00 local time, while exported_at
// stays at 09:00 UTC.
const ExportClock kClock{from_epoch_ms(1'773'565'200'000), 60};  // 2026-03-15T09:00:00Z, UTC+1

// Splits CSV text the way a spreadsheet does (RFC 4180), to check the cells come back whole.
std::vector<std::vector<std::string>> parse_csv(const std::string& s) {
  // Starts with one empty row so that text without any newline still yields one row; the last cell
  // is pushed after the loop.
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false, in_quotes = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_quotes) {
      // Inside quotes a doubled quote stands for one literal quote and its partner is skipped; a
      // lone quote closes the field, and commas or newlines met before then stay in the cell.
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') in_quotes = false;
      else cell += c;
    } else if (c == '"') {
      in_quotes = quoted = true;
    } else if (c == ',') {
      // An unquoted comma ends the cell; the cell buffer is cleared so the next field starts
      // empty.
      rows.back().push_back(cell), cell.clear();
    } else if (c == '\n') {
      // An unquoted newline ends both the cell and the row, so CSV text ending in a newline would
      // parse with one extra row holding a single empty cell.
      rows.back().push_back(cell), cell.clear();
      rows.emplace_back();
    } else {
      cell += c;
    }
  }
  rows.back().push_back(cell);
  return rows;
}

// Every field is quoted, inner quotes are doubled, and a leading =, +, -, @, tab or carriage
// return gets a single quote put in front; "a=b" shows that only the first character counts, and
// "" still yields a pair of quotes.
TEST(CsvWriter, FieldsAreQuotedAndFormulasDisarmed) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"plain", "\"plain\""},
                        {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"a,b\nc", "\"a,b\nc\""},
                        {"=1+2", "\"'=1+2\""},
                        {"+33 6", "\"'+33 6\""},
                        {"-x", "\"'-x\""},
                        {"@SUM(A1)", "\"'@SUM(A1)\""},
                        {"\tx", "\"'\tx\""},
                        {"\rx", "\"'\rx\""},
                        {"", "\"\""},
                        {"a=b", "\"a=b\""}};
  // Streaming the input into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(store::csv_field(c.in), c.out) << c.in;
}

TEST(BoardExport, CsvKeepsEveryCellWholeAndGuardsFormulas) {
  const std::string csv = board_csv(sample());
  auto rows = parse_csv(csv);
  // A header plus t1, t2 and t3; this count also shows that the CSV text does not end with a
  // newline, which would make a fifth row.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Title", "Description", "Status", "Priority", "Tags", "Due Date", "Completed",
                                               "Created At"}));
  // Status shows the column title rather than the raw status, tags are joined with a comma and a
  // space, dates stay as stored, and "No" follows from t1 having no completed_at.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Dire \"bonjour\", puis\npartir", "a,b", "In Progress", "high", "web, urgent",
                                               "2026-03-20T23:00:00.000Z", "No", "2026-03-02T08:00:00.000Z"}));
  // The guard apostrophe comes back as part of the cell, so the spreadsheet shows the text rather
  // than running it.
  EXPECT_EQ(rows[2][0], "'=HYPERLINK(\"http://x\")");
  EXPECT_EQ(rows[2][6], "Yes");
  // No column: the raw status.
  EXPECT_EQ(rows[3][0], "Orpheline");
  // t3's column is deleted, so no title can replace its status.
  EXPECT_EQ(rows[3][2], "todo");
}

// Dates print as dd/mm/yyyy in the clock's offset, so the late-evening UTC update stamp and t1's
// 23:00 UTC due date each show as the next day; the deleted column and its orphan task are absent,
// empty columns say "*No tasks*", only the column with a limit gets a WIP count, a missing
// priority prints "None", and titles are not formula-guarded here.
TEST(BoardExport, MarkdownGroupsByColumnWithWipCounts) {
  const std::string expected =
      "# Sprint  Board\n\nÉquipe web\n\n**Created:** 01/03/2026\n**Last Updated:** 15/03/2026\n\n---\n\n"
      "## To Do\n\n*No tasks*\n\n"
      "## In Progress (WIP: 2/3)\n\n"
      "### ⬜ Dire \"bonjour\", puis\npartir\n\na,b\n\n- **Priority:** high\n- **Tags:** web, urgent\n- **Due Date:** 21/03/2026\n\n"
      "### ✅ =HYPERLINK(\"http://x\")\n\n- **Priority:** None\n\n"
      "## Done\n\n*No tasks*\n\n"
      "---\n\n*Exported from Brindle on 15/03/2026*";
  EXPECT_EQ(board_markdown(sample(), kClock), expected);
}

TEST(BoardExport, JsonDocumentHoldsTheBoardItsLiveColumnsAndItsTasks) {
  // The document is parsed back so the checks compare values, not formatting.
  Json doc = Json::parse(board_json(sample(), kClock));
  EXPECT_EQ(doc["version"], "1.0");
  // exported_at is written in UTC, with milliseconds, whatever the clock's offset.
  EXPECT_EQ(doc["exported_at"], "2026-03-15T09:00:00.000Z");
  EXPECT_EQ(doc["board"]["title"], "Sprint  Board");
  // The local sync flag is not part of the exported board.
  EXPECT_FALSE(doc["board"].contains("synced"));
  ASSERT_EQ(doc["columns"].size(), 3u);
  // Each exported column keeps six fields; board_id and deleted_at from the row are dropped.
  EXPECT_EQ(doc["columns"][1], Json({{"id", "c-prog"}, {"title", "In Progress"}, {"color", "#3b82f6"}, {"position", 1},
                                     {"wip_limit", 3}, {"is_done_column", false}}));
  // All three exported tasks are kept, the orphan t3 last, in input order.
  ASSERT_EQ(doc["tasks"].size(), 3u);
  EXPECT_EQ(doc["tasks"][2]["title"], "Orpheline");
  EXPECT_EQ(doc["tasks"][0]["tags"], Json({"web", "urgent"}));
  // t3 was given no due date, and it reads as null.
  EXPECT_TRUE(doc["tasks"][2]["due_date"].is_null());
  // Two-space indentation.
  EXPECT_NE(board_json(sample(), kClock).find("\n  \"board\": {"), std::string::npos);
}

// Runs of spaces and each '/', '\', ':' or control character give a single dash; a leading dot
// becomes a dash while inner dots stay; a title of ".." or an empty title falls back to "board";
// only ASCII letters are lower-cased, and every name gets the local date and time stamp.
TEST(BoardExport, FileNamesAreLowerCaseDashedStampedAndSafe) {
  struct Case {
    std::string title, name;
  };
  // The "a\\b:c\x01" literal is split so that the d is not read as part of the \x01 hex escape.
  const Case cases[] = {{"Sprint  Board", "sprint-board-2026-03-15-100000.csv"},
                        {"../../etc/passwd", "-.-..-etc-passwd-2026-03-15-100000.csv"},
                        {"a\\b:c\x01" "d", "a-b-c-d-2026-03-15-100000.csv"},
                        {"..", "board-2026-03-15-100000.csv"},
                        {"", "board-2026-03-15-100000.csv"},
                        {".cache", "-cache-2026-03-15-100000.csv"},
                        {"Équipe Été", "Équipe-Été-2026-03-15-100000.csv"}};
  for (const auto& c : cases) {
    const std::string name = export_file_name(c.title, kClock, ".csv");
    EXPECT_EQ(name, c.name) << c.title;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  // A format name that export_board does not know throws Error instead of producing a file.
  EXPECT_THROW(export_board(sample(), "docx", kClock), Error);
}

// Cairo read callback: the closure pairs the PNG bytes with the read offset, each call must supply
// exactly length bytes, and a request past the end returns a read error so decoding stops there.
cairo_status_t read_from(void* closure, unsigned char* data, unsigned int length) {
  auto* in = static_cast<std::pair<const std::string*, std::size_t>*>(closure);
  if (in->second + length > in->first->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, in->first->data() + in->second, length);
  in->second += length;
  return CAIRO_STATUS_SUCCESS;
}

TEST(BoardExport, PngDecodesAtTwiceTheBoardSize) {
  const BoardData d = sample();
  ExportFile png = export_board(d, "image", kClock);
  EXPECT_EQ(png.file_name, "sprint-board-2026-03-15-100000.png");
  // The offset starts at zero and this pair must stay alive until decoding returns, since cairo
  // calls read_from through its address.
  std::pair<const std::string*, std::size_t> in{&png.bytes, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_from, &in);
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  // Three live columns of 320 px with 16 px gaps and 16 px margins, doubled.
  EXPECT_EQ(cairo_image_surface_get_width(s), 2 * (16 * 2 + 3 * 320 + 2 * 16));
  EXPECT_EQ(cairo_image_surface_get_height(s), board_picture_size(d).height);
  // The height depends on the content; it must at least exceed 200.
  EXPECT_GT(cairo_image_surface_get_height(s), 200);
  // White background in the corner.
  cairo_surface_flush(s);
  // Cairo must be flushed before its pixels are read directly; ARGB32 pixels are native 32-bit
  // words with alpha in the top byte, so the mask keeps the RGB of the top-left pixel.
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
  EXPECT_EQ(px[0] & 0xffffff, 0xffffffu);
  // The surface belongs to the test and is released here.
  cairo_surface_destroy(s);
}

TEST(BoardExport, PdfIsOnePageTheSizeOfThePicture) {
  const BoardData d = sample();
  ExportFile pdf = export_board(d, "pdf", kClock);
  EXPECT_EQ(pdf.mime_type, "application/pdf");
  // A folder named after the process id keeps runs of this test in parallel processes from writing
  // the same file.
  const auto dir = std::filesystem::temp_directory_path() / ("board-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / pdf.file_name;
  std::ofstream(file, std::ios::binary) << pdf.bytes;
  // 2>&1 sends pdfinfo's errors into out, so a failed assertion prints them.
  const std::string cmd = "pdfinfo '" + file.string() + "' 2>&1";
  std::string out;
  // If popen fails, out stays empty and the Pages assertion below fails, printing nothing.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  // The folder is removed before any ASSERT can leave the test early, so a failure leaves no file
  // behind.
  std::filesystem::remove_all(dir);
  // pdfinfo pads its labels to the longest one it prints, so the values are read past the label.
  int pages = 0;
  const auto pages_at = out.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << out;
  // The space in the format matches any run of padding, and the result must be 1 or pages was
  // never read.
  ASSERT_EQ(std::sscanf(out.c_str() + pages_at, "Pages: %d", &pages), 1) << out;
  EXPECT_EQ(pages, 1);
  // The page is the picture: as wide, and as high give or take the rounding of the measured text.
  const auto size = board_picture_size(d);
  double w = 0, h = 0;
  const auto at = out.find("Page size:");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << out;
  // The width must match exactly; only the height gets a tolerance.
  EXPECT_EQ(w, size.width);
  EXPECT_NEAR(h, size.height, 1.0) << out;
  // The title, double space included, must appear as a value in pdfinfo's output, which shows the
  // PDF carries it as metadata.
  EXPECT_NE(out.find(" Sprint  Board\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace brindle::boards
