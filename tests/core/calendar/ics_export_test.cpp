// The iCalendar export: line folding by octets, TEXT escaping, the DTEND rule, and the whole file
// read back by an independent reader (python-icalendar) with the same events.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "calendar/ics_export.h"

namespace brindle::calendar {
namespace {

using Json = nlohmann::json;

// Splits the export into physical lines at each CR LF and drops the terminators, so "A\r\nB\r\n"
// gives {"A", "B"}; a tail with no CR LF fails the test and is left out.
std::vector<std::string> physical_lines(const std::string& file) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t end = file.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // Without this break, `end + 2` would wrap npos around to 1 and the loop would read the file
    // again from near its start.
    if (end == std::string::npos) break;
    out.push_back(file.substr(at, end - at));
    // Steps over the two octets of CR LF.
    at = end + 2;
  }
  return out;
}

// Checks only the shape of each sequence, a lead octet and its continuation octets, which is
// enough to catch a fold that cuts a character in two.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead octet gives the sequence length: 110xxxxx is 2, 1110xxxx is 3, 11110xxxx is 4; a
    // stray continuation octet (10xxxxxx) gives 0. For "é" (0xC3 0xA9), 0xC3 >> 5 is 6, so n is 2.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut short at the end of the string fails here, which is what a fold inside a
    // character leaves behind.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

Json read_back(const std::string& file) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  const auto path = std::filesystem::temp_directory_path() / ("brindle-ics-" + std::to_string(::getpid()) + ".ics");
  // Binary mode writes CR LF unchanged. The temporary stream is closed at the end of this
  // statement, so the file is complete before the reader starts.
  std::ofstream(path, std::ios::binary) << file;
  // Each part is quoted so a path with spaces stays one argument. 2>&1 gathers the reader's error
  // text into the same output for the failure message.
  const std::string command = std::string("'") + BRINDLE_PYTHON3 + "' '" + BRINDLE_ICS_REFERENCE + "' '" +
                              path.string() + "' 2>&1";
  // pclose is attached as the deleter so the pipe is closed on every path out of this function.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  // release() stops the deleter from closing the pipe a second time. pclose gives the reader's
  // exit status; a pipe that never opened counts as -1.
  const int status = pipe ? ::pclose(pipe.release()) : -1;
  std::filesystem::remove(path);
  if (status != 0) {
    ADD_FAILURE() << "the reference reader failed (python3-icalendar is installed by scripts/setup):\n" << out;
    // A null result makes the caller's is_object assertion stop the test.
    return nullptr;
  }
  // Throws if the reader printed something other than JSON.
  return Json::parse(out);
}

// Eighty letters of two octets each make 160 octets. With "SUMMARY:" the line is 168 octets, more
// than 75 + 74, so it folds at least twice.
std::string french_title_of_80() {
  const char* letters[] = {"é", "à", "è", "ù", "ç", "ô", "î", "ê", "â", "ë"};
  std::string t;
  for (int i = 0; i < 80; ++i) t += letters[i % 10];
  return t;
}

// A fixed `now` keeps the file independent of the wall clock. uid_domain is what follows '@' in
// each UID.
IcsOptions paris() {
  IcsOptions o;
  o.zone = *planning::TimeZone::named("Europe/Paris");
  o.now = *parse_iso8601("2026-03-15T10:00:00Z");
  o.uid_domain = "brindle.test";
  return o;
}

const std::string kRecurringTask = "11111111-1111-4111-8111-111111111111";
const std::string kAllDayTask = "22222222-2222-4222-8222-222222222222";
const std::string kNoDueDate = "33333333-3333-4333-8333-333333333333";
const std::string kFrenchBlock = "44444444-4444-4444-8444-444444444444";
const std::string kPunctuatedBlock = "55555555-5555-4555-8555-555555555555";
const std::string kBackwardsTask = "66666666-6666-4666-8666-666666666666";

// Four tasks. The one without a due date produces no event.
std::vector<Json> tasks() {
  return {
      {{"id", kRecurringTask}, {"title", "Revue hebdo"}, {"status", "todo"}, {"priority", "high"},
       {"tags", {"travail", "équipe"}},
       {"due_date", "2026-03-16T08:30:00.000Z"}, {"start_time", "2026-03-16T08:30:00.000Z"},
       {"end_time", "2026-03-16T09:30:00.000Z"},
       {"recurrence_rule", "DTSTART:20260316T083000Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;COUNT=10"},
       {"recurrence_exceptions", {"2026-03-23"}},
       {"created_at", "2026-03-01T08:00:00.000Z"}, {"updated_at", "2026-03-02T08:00:00.000Z"}},
      // Midnight of 21 March in Paris.
      {{"id", kAllDayTask}, {"title", "Jour férié"}, {"status", "done"}, {"priority", "low"}, {"all_day", true},
       {"due_date", "2026-03-20T23:00:00.000Z"}, {"completed_at", "2026-03-21T10:00:00.000Z"}},
      {{"id", kNoDueDate}, {"title", "Sans échéance"}, {"status", "todo"}, {"start_time", "2026-03-16T08:30:00.000Z"}},
      // Starts after its due date and has no end: it gets its start plus the default length.
      {{"id", kBackwardsTask}, {"title", "À l'envers"}, {"status", "in-progress"}, {"priority", "medium"},
       {"due_date", "2026-03-18T09:00:00.000Z"}, {"start_time", "2026-03-18T10:00:00.000Z"}},
  };
}

// The second title holds ';', ',', a LF and a CR LF, each followed by text shaped like a property.
std::vector<Json> blocks() {
  return {
      {{"id", kFrenchBlock}, {"title", french_title_of_80()}, {"start_time", "2026-03-17T13:00:00.000Z"},
       {"end_time", "2026-03-17T15:00:00.000Z"}, {"color", "#8b5cf6"}},
      // Its end lies before its start: the export still gives a well-formed event.
      {{"id", kPunctuatedBlock}, {"title", "Plan; budget, revue\nDESCRIPTION:injectée\r\nATTACH:http://x"},
       {"description", "a\\b"}, {"start_time", "2026-03-19T09:00:00.000Z"}, {"end_time", "2026-03-19T08:00:00.000Z"},
       {"color", "#ef4444"}},
  };
}

// For each character width, n runs from 60 to 193 in steps of 7, so the 75-octet limit falls at a
// different point inside a character each time.
TEST(IcsExport, EveryLineFitsIn75OctetsAndNeverSplitsACharacter) {
  const std::string title = french_title_of_80();
  ASSERT_EQ(title.size(), 160u);  // two octets per letter
  // Lengths around the fold, of one-, two-, three- and four-octet characters.
  for (const std::string unit : {std::string("a"), std::string("é"), std::string("€"), std::string("😀")})
    for (int n = 60; n < 200; n += 7) {
      std::string line = "SUMMARY:";
      for (int i = 0; i < n; ++i) line += unit;
      const std::string folded = fold_line(line);
      SCOPED_TRACE(unit + " x " + std::to_string(n));
      std::string unfolded;
      bool first = true;
      // fold_line returns no final CR LF, so one is added for physical_lines.
      for (const auto& l : physical_lines(folded + "\r\n")) {
        // The limit counts the leading space of a continuation line.
        EXPECT_LE(l.size(), 75u);
        EXPECT_TRUE(valid_utf8(l));
        if (!first) {
          ASSERT_FALSE(l.empty());
          EXPECT_EQ(l[0], ' ');
        }
        // Unfolding drops exactly one leading space per continuation line, as a reader does.
        // Equality with the input shows that no octet was lost or added.
        unfolded += first ? l : l.substr(1);
        first = false;
      }
      EXPECT_EQ(unfolded, line);
    }
}

TEST(IcsExport, TextIsEscapedSoATitleCannotAddProperties) {
  // A backslash is doubled and ';' and ',' are escaped. LF, CR LF and a lone CR each become the
  // two characters \n.
  EXPECT_EQ(escape_text("a\\b;c,d\ne\r\nf\rg"), "a\\\\b\\;c\\,d\\ne\\nf\\ng");
  const std::string file = export_icalendar({}, blocks(), paris());
  for (const auto& l : physical_lines(file)) {
    // rfind(x, 0) == 0 means the line starts with x, so this shows that no physical line begins as
    // a property made from the title.
    EXPECT_NE(l.rfind("ATTACH", 0), 0u) << l;
    EXPECT_NE(l.rfind("DESCRIPTION:injectée", 0), 0u) << l;
  }
}

// Found by the export's fuzz target: values a reader refuses or trims away.
TEST(IcsExport, ControlCharactersAndBlankValuesNeverReachTheFile) {
  // The literal is split so \x01 does not take in the hex digit 'b'. 0x01, ESC and DEL are
  // dropped; the tab is kept.
  EXPECT_EQ(escape_text("a\x01" "b\x1b" "\tc\x7f"), "ab\tc");
  // Once its control character is dropped, the title is only blanks, and the description is a lone
  // tab.
  const Json blank = {{"id", "6c1d1f7e-8a43-4f0b-9d9e-2a6f5f3c1b01"},
                      {"title", " \x02 "},
                      {"description", "\t"},
                      {"start_time", "2026-03-16T09:00:00.000Z"},
                      {"end_time", "2026-03-16T10:00:00.000Z"}};
  const std::string file = export_icalendar({}, {blank}, paris());
  for (const auto& l : physical_lines(file)) {
    EXPECT_NE(l.rfind("SUMMARY", 0), 0u) << l;
    EXPECT_NE(l.rfind("DESCRIPTION", 0), 0u) << l;
  }
  // The event itself is still written, only without the blank properties.
  EXPECT_NE(file.find("BEGIN:VEVENT"), std::string::npos);
}

TEST(IcsExport, AnIndependentReaderFindsTheSameEvents) {
  const std::string file = export_icalendar(tasks(), blocks(), paris());
  ASSERT_TRUE(valid_utf8(file));
  const auto lines = physical_lines(file);
  for (const auto& l : lines) EXPECT_LE(l.size(), 75u) << l;
  // Ensures lines[7] exists before it is read.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "BEGIN:VCALENDAR");
  EXPECT_EQ(lines[2], "PRODID:-//Brindle//Calendar Export//EN");
  EXPECT_EQ(lines[7], "X-WR-TIMEZONE:Europe/Paris");
  EXPECT_EQ(lines.back(), "END:VCALENDAR");

  const Json read = read_back(file);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["name"], "Brindle Calendar");
  const Json& events = read["events"];
  // The task without a due date is left out.
  ASSERT_EQ(events.size(), 5u);
  // The reader lists what it could not parse for each event; an empty list means a clean read.
  for (const auto& e : events) EXPECT_TRUE(e["errors"].empty()) << e.dump();

  // Events come in input order: tasks first, then blocks.
  const Json& weekly = events[0];
  EXPECT_EQ(weekly["uid"], kRecurringTask + "@brindle.test");
  EXPECT_EQ(weekly["summary"], "Revue hebdo");
  EXPECT_EQ(weekly["dtstart"], "2026-03-16T08:30:00Z");
  EXPECT_EQ(weekly["dtend"], "2026-03-16T09:30:00Z");
  // The reader gives each RRULE part as a list of strings.
  EXPECT_EQ(weekly["rrule"], Json::parse(R"({"FREQ": ["WEEKLY"], "INTERVAL": ["1"], "BYDAY": ["MO"], "COUNT": ["10"]})"));
  // The date-only exception 2026-03-23 is read back at the start time of that occurrence, 08:30Z.
  EXPECT_EQ(weekly["exdates"], Json::array({"2026-03-23T08:30:00Z"}));
  EXPECT_EQ(weekly["categories"], "travail,équipe,todo");

  const Json& all_day = events[1];
  EXPECT_TRUE(all_day["all_day"].get<bool>());
  // 23:00Z on the 20th is midnight on the 21st in Paris (UTC+1 in March before the clock change).
  // The all-day end is the following day, exclusive.
  EXPECT_EQ(all_day["dtstart"], "2026-03-21");
  EXPECT_EQ(all_day["dtend"], "2026-03-22");
  EXPECT_EQ(all_day["rrule"], nullptr);

  const Json& backwards = events[2];
  EXPECT_EQ(backwards["dtstart"], "2026-03-18T10:00:00Z");
  // Start after due with no end: start plus one hour.
  EXPECT_EQ(backwards["dtend"], "2026-03-18T11:00:00Z");

  const Json& french = events[3];
  EXPECT_EQ(french["summary"], french_title_of_80());
  EXPECT_EQ(french["categories"], "#8b5cf6");

  const Json& punctuated = events[4];
  // The reader turns each \n escape back into LF, so the title's CR LF comes back as one LF.
  EXPECT_EQ(punctuated["summary"], "Plan; budget, revue\nDESCRIPTION:injectée\nATTACH:http://x");
  EXPECT_EQ(punctuated["description"], "a\\b");
  EXPECT_EQ(punctuated["dtstart"], "2026-03-19T09:00:00Z");
  // The end before the start is replaced by start plus one hour.
  EXPECT_EQ(punctuated["dtend"], "2026-03-19T10:00:00Z");
}

TEST(IcsExport, FileNameIsTheLocalDate) {
  const auto zone = *planning::TimeZone::named("Europe/Paris");
  // 23:30Z on 15 March is 00:30 on the 16th in Paris, so the name takes the 16th.
  EXPECT_EQ(export_file_name(*parse_iso8601("2026-03-15T23:30:00Z"), zone), "brindle-calendar-2026-03-16.ics");
}

}  // namespace
}  // namespace brindle::calendar
