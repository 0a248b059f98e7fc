// The calendar export of records read from anywhere: the file an independent reader (libical)
// takes back whole, with the same titles, every physical line at most 75 octets and never cut
// inside a character, and no event ending at or before its start.
//
// Input pieces (NUL-separated): title, description, start (ISO text), end (ISO text), rule, flags.
// A start that does not read as a moment is made from its octets, so every input yields events.
#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar/ics_export.h"
#include "fuzz_input.h"

using namespace brindle;
using Json = nlohmann::json;

namespace {

std::string moment_text(const std::string& piece) {
  if (auto m = parse_iso8601(piece)) return format_iso8601(*m);
  std::uint64_t minutes = 0;
  for (unsigned char c : piece) minutes = minutes * 31 + c;
  return format_iso8601(from_epoch_ms(1'773'565'200'000) + std::chrono::minutes(static_cast<std::int64_t>(minutes % 2'000'000)));
}

// What libical gives back of a TEXT value: line breaks as LF, other control characters gone, and
// (its own habit, not the format's) no blanks at either end.
std::string as_read_back(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F)) {
      out += static_cast<char>(c);
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  const std::size_t first = out.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : out.substr(first);
}

// libical's complaint about a component, printed before the abort so a crash reads by itself.
[[noreturn]] void refused(icalcomponent* c, const std::string& file) {
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
    std::fprintf(stderr, "libical: %s\n", icalproperty_get_xlicerror(p));
  std::fprintf(stderr, "%s\n", file.c_str());
  std::abort();
}

void check_lines(const std::string& file, bool utf8) {
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find("\r\n", at);
    if (end == std::string::npos) std::abort();  // every line ends with CR LF
    std::string_view line(file.data() + at, end - at);
    if (line.size() > 75) std::abort();
    if (utf8 && !fuzzing::valid_utf8(line)) std::abort();  // a character cut by a fold
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto p = fuzzing::pieces(data, size, 6);
  p.resize(6);
  const bool all_day = !p[5].empty() && (p[5][0] & 1);
  const std::string start = moment_text(p[2]);
  const Json task = {{"id", "t1"},          {"title", p[0]},         {"description", p[1]}, {"due_date", start},
                     {"end_time", p[3]},    {"all_day", all_day},    {"recurrence_rule", p[4]},
                     {"recurrence_exceptions", Json::array({p[3].substr(0, 10)})}};
  const Json block = {{"id", "b1"}, {"title", p[1]}, {"start_time", start}, {"end_time", p[3]}, {"recurrence_rule", p[4]}};
  static const planning::TimeZone paris = planning::TimeZone::named("Europe/Paris").value_or(planning::TimeZone::utc());
  calendar::IcsOptions options;
  options.zone = paris;
  options.now = from_epoch_ms(1'773'565'200'000);
  const std::string file = calendar::export_icalendar({task}, {block}, options);

  const bool utf8 = fuzzing::valid_utf8(p[0]) && fuzzing::valid_utf8(p[1]);
  check_lines(file, utf8);
  if (!utf8) return 0;

  std::string unfolded;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file.compare(i, 3, "\r\n ") == 0) i += 2;
    else unfolded += file[i];
  }
  icalcomponent* root = icalparser_parse_string(unfolded.c_str());
  if (!root || icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) std::abort();
  const std::string titles[] = {as_read_back(p[0]), as_read_back(p[1])};
  int n = 0;
  for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT), ++n) {
    if (n >= 2) std::abort();
    if (icalcomponent_count_properties(e, ICAL_XLICERROR_PROPERTY) != 0) refused(e, file);
    const char* summary = icalcomponent_get_summary(e);
    if (const std::string read = summary ? summary : ""; read != titles[n]) {
      std::fprintf(stderr, "summary read back as [%s], not [%s]:\n%s\n", read.c_str(), titles[n].c_str(), file.c_str());
      std::abort();
    }
    if (icaltime_compare(icalcomponent_get_dtend(e), icalcomponent_get_dtstart(e)) <= 0) {
      std::fprintf(stderr, "an event ends at or before its start:\n%s\n", file.c_str());
      std::abort();
    }
  }
  if (n != 2) std::abort();
  if (icalcomponent_count_properties(root, ICAL_XLICERROR_PROPERTY) != 0) refused(root, file);
  icalcomponent_free(root);
  return 0;
}
