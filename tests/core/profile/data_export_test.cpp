// The data export's files read back to the records they were made from, whatever the texts hold;
// and the CSV cells that a spreadsheet would run as formulas are defused.
#include <gtest/gtest.h>

#include "profile/data_export.h"
#include "profile/profile_service.h"
#include "store/csv_writer.h"

namespace brindle::profile {
namespace {

using store::read_csv;

// One row per exported table; tasks and notes with the texts that break naive writers.
ExportData fixture() {
  // Every table gets at least one row, so each CSV and JSON check below has records to compare;
  // the texts hold commas, doubled quotes, LF and CRLF line breaks, a tab and accents, and some
  // cells open with =, -, + or @.
  ExportData d;
  d.user = {{"email", "élodie@example.com"}, {"created_at", "2026-01-02T03:04:05.000Z"}};
  d.exported_at = "2026-12-17T10:00:00.000Z";
  d.tables["tasks"] = Json::array({
      {{"id", "t1"}, {"title", "Réunion, \"bilan\" annuel"}, {"description", "Ligne 1\nLigne 2\r\nLigne 3"},
       {"status", "todo"}, {"priority", "high"}, {"created_at", "2026-01-01T00:00:00.000Z"},
       {"updated_at", "2026-01-02T00:00:00.000Z"}, {"due_date", nullptr}, {"tags", Json::array({"été", "à faire"})}},
      {{"id", "t2"}, {"title", "=HYPERLINK(\"http://x\")"}, {"description", "-2+3"}, {"status", "done"},
       {"priority", "low"}, {"created_at", "2026-01-03T00:00:00.000Z"}, {"updated_at", "2026-01-03T00:00:00.000Z"},
       {"due_date", "2026-02-01T09:00:00.000Z"}},
  });
  d.tables["notes"] = Json::array({
      {{"id", "n1"}, {"title", "Crème brûlée"}, {"content", "« guillemets » et \"quotes\", virgules,\n\ttab"},
       {"template_type", nullptr}, {"created_at", "2026-01-04T00:00:00.000Z"}, {"updated_at", "2026-01-05T00:00:00.000Z"}},
  });
  d.tables["folders"] = Json::array({{{"id", "f1"}, {"name", "Projets @maison"}, {"description", "+ urgent"},
                                      {"parent_folder_id", nullptr}, {"color", "#112233"}, {"icon", "folder"},
                                      {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", "2026-01-01T00:00:00.000Z"}}});
  d.tables["tags"] = Json::array({{{"id", "g1"}, {"name", "naïf"}, {"description", nullptr}, {"color", "#3b82f6"},
                                   {"icon", nullptr}, {"is_favorite", true}, {"created_at", "2026-01-01T00:00:00.000Z"},
                                   {"updated_at", "2026-01-01T00:00:00.000Z"}}});
  // Tables named by export_tables that the fixture did not fill get one generic row, with id
  // "<key>-1" and a note mixing quotes, a comma and a line break, so the JSON check covers them
  // too.
  for (const auto& t : export_tables())
    if (!d.tables.contains(t.key)) d.tables[t.key] = Json::array({{{"id", std::string(t.key) + "-1"}, {"user_id", "u"}, {"note", "ça \"va\",\noui"}}});
  return d;
}

// What a defused text cell reads back as.
std::string cell_text(const Json& v) {
  // Mirrors the writer's rule for read-back cells: null reads as an empty cell, and a non-string
  // value reads as its JSON text (true as "true", 2.5 as "2.5"); only a string opening with =, +,
  // -, @, tab or carriage return gains a leading apostrophe, so the number -5 stays "-5".
  if (v.is_null()) return "";
  std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  if (v.is_string() && !s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) s.insert(s.begin(), '\'');
  return s;
}

TEST(DataExport, JsonParsesBackToEveryRecordOfEveryTable) {
  const ExportData d = fixture();
  const ExportFile f = export_json(d, "2026-12-17");
  EXPECT_EQ(f.name, "brindle-export-2026-12-17.json");
  // The top-level key "user" is preceded by a line break and exactly two spaces only when the
  // output is indented by two.
  EXPECT_NE(f.text.find("\n  \"user\""), std::string::npos) << "two-space indentation";
  const Json back = Json::parse(f.text);
  EXPECT_EQ(back["user"], d.user);
  EXPECT_EQ(back["exported_at"], d.exported_at);
  for (const auto& t : export_tables()) EXPECT_EQ(back[t.key], d.tables[t.key]) << t.key;
}

TEST(DataExport, CsvFilesParseBackToTheSameCells) {
  const ExportData d = fixture();
  const auto files = export_csv(d, "2026-12-17");
  // The loop below skips tables without CSV columns, and the fixture's tables must yield exactly
  // four files.
  ASSERT_EQ(files.size(), 4u);
  for (const auto& t : export_tables()) {
    if (t.csv_columns.empty()) continue;
    const std::string name = std::string("brindle-") + t.csv_name + "-2026-12-17.csv";
    auto f = std::find_if(files.begin(), files.end(), [&](const ExportFile& x) { return x.name == name; });
    ASSERT_NE(f, files.end()) << name;
    EXPECT_EQ(f->media_type, "text/csv;charset=utf-8;");
    // Rows are separated by line breaks, not ended by them, as write_csv's "a,b\nx," below also
    // shows.
    EXPECT_NE(f->text.back(), '\n') << "no line break after the last line";
    const auto rows = read_csv(f->text);
    const Json& records = d.tables[t.key];
    // One header row plus one row per record; a line break inside a text must stay within its
    // quoted cell for this count to hold.
    ASSERT_EQ(rows.size(), records.size() + 1) << name;
    EXPECT_EQ(rows[0], t.csv_columns);
    for (std::size_t r = 0; r < records.size(); ++r) {
      ASSERT_EQ(rows[r + 1].size(), t.csv_columns.size());
      // A column absent from a record reads as null and so as an empty cell; t2's title
      // "=HYPERLINK(...)" must come back as "'=HYPERLINK(...)".
      for (std::size_t c = 0; c < t.csv_columns.size(); ++c)
        EXPECT_EQ(rows[r + 1][c], cell_text(records[r].value(t.csv_columns[c], Json()))) << name << " " << t.csv_columns[c];
    }
  }
}

TEST(DataExport, ATableWithoutRowsGivesAnEmptyFile) {
  ExportData d = fixture();
  d.tables["notes"] = Json::array();
  // A table with no records gives empty text, not a header line alone.
  for (const auto& f : export_csv(d, "2026-12-17"))
    if (f.name == "brindle-notes-2026-12-17.csv") EXPECT_EQ(f.text, "");
}

TEST(CsvWriter, QuotesAndDefusesCells) {
  struct Case {
    Json value;
    std::string cell;
  };
  // Defusing comes before quoting: "=a,b" first gains the apostrophe, then is quoted for its
  // comma, and "\rcmd" is quoted for its carriage return. Inner quotes are doubled, and numbers
  // and booleans are never prefixed, even -5.
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b \"c\"", "\"a,b \"\"c\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"=1+1", "'=1+1"},
      {"+33 6", "'+33 6"},
      {"-x", "'-x"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\rcmd", "\"'\rcmd\""},
      {"=a,b", "\"'=a,b\""},
      {-5, "-5"},
      {2.5, "2.5"},
      {true, "true"},
      {nullptr, ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(store::csv_cell(c.value), c.cell) << c.value.dump();
  EXPECT_EQ(store::write_csv({"a", "b"}, {}), "");
  // The header is written only when there are rows; a row without column b gets an empty last
  // cell, with no line break after it.
  EXPECT_EQ(store::write_csv({"a", "b"}, {{{"a", "x"}}}), "a,b\nx,");
}

TEST(Preferences, MergeKeepsEveryDefaultNotStored) {
  // Defaults merge key by key inside nested objects: storing only push keeps email, task_reminders
  // and weekly_summary at true.
  const Json merged = merge_preferences({{"notifications", {{"push", true}}}});
  EXPECT_EQ(merged["notifications"],
            Json({{"email", true}, {"push", true}, {"task_reminders", true}, {"weekly_summary", true}}));
  EXPECT_EQ(merged["display"]["default_view"], "dashboard");
  EXPECT_EQ(merged["language"], "fr");
  EXPECT_EQ(merged["theme"], "system");
  // Values of the wrong kind or outside the choices fall back.
  const Json odd = merge_preferences({{"language", "de"}, {"ai_suggestions", "yes"}, {"display", {{"default_view", "x"}}}});
  EXPECT_EQ(odd["language"], "fr");
  EXPECT_EQ(odd["ai_suggestions"], true);
  EXPECT_EQ(odd["display"]["default_view"], "dashboard");
  // A null stored value merges the same way an empty object does.
  EXPECT_EQ(merge_preferences(nullptr), merge_preferences(Json::object()));
}

TEST(Preferences, PasswordCriteria) {
  // The accepted case has eight characters with an unaccented capital, a small letter and a digit;
  // each refused case lacks exactly one of these.
  EXPECT_TRUE(password_meets_criteria("Abcdefg1"));
  EXPECT_FALSE(password_meets_criteria("abcdefg1"));   // no capital
  EXPECT_FALSE(password_meets_criteria("Ébcdefg1"));   // an accented capital does not count
  EXPECT_FALSE(password_meets_criteria("Abcdef1"));    // seven characters
  EXPECT_FALSE(password_meets_criteria("ABCDEFG1"));   // no small letter
  EXPECT_FALSE(password_meets_criteria("Abcdefgh"));   // no digit
}

}  // namespace
}  // namespace brindle::profile
