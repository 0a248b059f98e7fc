/*
 * Builds an iCalendar text from stored task and time-block records held as JSON. export_icalendar
 * opens a VCALENDAR, then hands each task to write_task and each block to write_block. Those skip
 * records that lack a usable time or are not live, and write every other one as a VEVENT through a
 * Writer. Writer sends every property through fold_line and ends it with CR LF, and text_line also
 * runs escape_text and drops values left blank. Times go out as UTC stamps through write_times, or
 * as local dates for all-day tasks, and write_recurrence adds RRULE and EXDATE lines.
 */
#include "calendar/ics_export.h"

#include <cstdio>
#include <optional>

#include "store/store_context.h"

namespace brindle::calendar {

namespace chr = std::chrono;
using Json = nlohmann::json;

namespace {

// Octet limit of one physical content line. Continuation lines get one octet less for text after
// their leading blank, so every physical line, blank included, stays at this size.
constexpr std::size_t kLineOctets = 75;




// Splits off the day by flooring to days and floors the rest to whole seconds, so fractions are
// dropped: a moment 14:30:05.9 past midnight ends in T143005Z.
std::string utc_stamp(Moment m) {
  const auto day = chr::floor<chr::days>(m);
  const chr::year_month_day d{day};
  const chr::hh_mm_ss t{chr::floor<chr::seconds>(m - day)};
  char out[24];
  std::snprintf(out, sizeof out, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
  return out;
}

// A DATE value: year, month and day with no separators and no time part.
std::string date_value(chr::year_month_day d) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return out;
}

// Collects the whole file's text. Each call appends one complete, folded content line, so the
// lines appear in call order.
class Writer {
 public:
  // Joins NAME:VALUE as given and escapes nothing, so a TEXT value must go through text_line
  // instead.
  void line(std::string_view name, std::string_view value) {
    std::string l(name);
    l += ':';
    l += value;
    out_ += fold_line(l);
    out_ += "\r\n";
  }
  // A TEXT property with nothing but blanks in it is left out: readers refuse an empty value and
  // some trim blanks (every TEXT property written here is optional).
  void text_line(std::string_view name, std::string_view value) {
    // The blank test runs on the escaped form, so a value made only of control characters, which
    // escape_text drops, is also left out.
    if (std::string escaped = escape_text(value); escaped.find_first_not_of(" \t") != std::string::npos) line(name, escaped);
  }
  // Moves the text out and leaves the Writer's string unspecified, so it is called once, at the
  // end.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// The rule part of a stored rule text ("FREQ=...;..."), only when the recurrence functions can
// read it: what reaches the file is one well-formed RRULE value, never the rest of the text.
std::string rule_part(const std::string& stored, const planning::TimeZone& zone) {
  // rrule_to_pattern acts as a gate: a text it cannot read gives no RRULE at all. A readable one
  // is then scanned line by line, split at CR or LF.
  if (stored.empty() || !planning::rrule_to_pattern(stored, zone)) return {};
  std::size_t at = 0;
  while (at < stored.size()) {
    std::size_t end = stored.find_first_of("\r\n", at);
    if (end == std::string::npos) end = stored.size();
    std::string l = stored.substr(at, end - at);
    // The first matching line wins. For "RRULE:FREQ=DAILY" only "FREQ=DAILY" is kept, and a bare
    // FREQ= line is taken as it is.
    if (l.rfind("RRULE:", 0) == 0) return l.substr(6);
    if (l.rfind("FREQ=", 0) == 0) return l;
    // Skips one break character. With CR LF, the empty piece between the two matches neither
    // prefix and is passed over.
    at = end + 1;
  }
  // A readable text with no RRULE or FREQ line gives no rule.
  return {};
}

struct Span {
  Moment start;
  Moment end;
};

// For all-day events, the local days come from the options' zone, so the event lands on the user's
// calendar day and not on the UTC one.
void write_times(Writer& w, const Span& span, bool all_day, const IcsOptions& o) {
  if (all_day) {
    const chr::year_month_day first = o.zone.local_day(span.start);
    const chr::year_month_day last = o.zone.local_day(span.end);
    // DTEND is exclusive: the day after the last day, and at least one day after the first.
    chr::sys_days end_day = chr::sys_days{last} + chr::days{1};
    // Example: a start and an end on the same local day give a DTEND one day later. An end stored
    // before the start still gives a one-day event.
    if (end_day <= chr::sys_days{first}) end_day = chr::sys_days{first} + chr::days{1};
    w.line("DTSTART;VALUE=DATE", date_value(first));
    w.line("DTEND;VALUE=DATE", date_value(chr::year_month_day{end_day}));
  } else {
    // An end at or before the start becomes start plus default_length, so DTEND always follows
    // DTSTART.
    const Moment end = span.end > span.start ? span.end : span.start + o.default_length;
    w.line("DTSTART", utc_stamp(span.start));
    w.line("DTEND", utc_stamp(end));
  }
}

// Exceptions are written only when a rule was written.
void write_recurrence(Writer& w, const Json& r, const Span& span, bool all_day, const IcsOptions& o) {
  const std::string rule = rule_part(store::text_of(r, "recurrence_rule"), o.zone);
  if (rule.empty()) return;
  w.line("RRULE", rule);
  if (!r.contains("recurrence_exceptions") || !r["recurrence_exceptions"].is_array()) return;
  // An occurrence of a UTC DTSTART falls at DTSTART's UTC time of day, so that is what each
  // skipped date's EXDATE names.
  const auto time_of_day = span.start - chr::floor<chr::days>(span.start);
  for (const auto& d : r["recurrence_exceptions"]) {
    if (!d.is_string()) continue;
    const auto day = parse_iso8601(d.get<std::string>());
    // Only plain 10-character YYYY-MM-DD strings count. A full date-time string is skipped even
    // when it parses.
    if (!day || d.get<std::string>().size() != 10) continue;
    const chr::year_month_day ymd{chr::floor<chr::days>(*day)};
    // Example: a DTSTART at 09:15 UTC and an exception day give that day's stamp ending in
    // T091500Z. An all-day event gives the bare date.
    if (all_day) w.line("EXDATE;VALUE=DATE", date_value(ymd));
    else w.line("EXDATE", utc_stamp(chr::floor<chr::days>(*day) + time_of_day));
  }
}

void write_common_tail(Writer& w, const Json& r) {
  // Each stamp is written only when the record holds a readable moment.
  if (auto c = store::moment_of(r, "created_at")) w.line("CREATED", utc_stamp(*c));
  if (auto u = store::moment_of(r, "updated_at")) w.line("LAST-MODIFIED", utc_stamp(*u));
}

void write_task(Writer& w, const Json& t, const IcsOptions& o) {
  const auto due = store::moment_of(t, "due_date");
  // A task with no due date, or one that is not live, gives no event.
  if (!due || !store::is_live(t)) return;
  const auto start_time = store::moment_of(t, "start_time"), end_time = store::moment_of(t, "end_time");
  const bool all_day = t.value("all_day", false) == true;
  // A missing start or end falls back to the due moment. With both missing the span is empty, so
  // write_times gives it default_length, or one day when it is all-day.
  const Span span{start_time.value_or(*due), end_time.value_or(*due)};
  w.line("BEGIN", "VEVENT");
  w.text_line("UID", store::text_of(t, "id") + "@" + o.uid_domain);
  w.line("DTSTAMP", utc_stamp(o.now));
  write_times(w, span, all_day, o);
  w.text_line("SUMMARY", store::text_of(t, "title"));
  if (const std::string d = store::text_of(t, "description"); !d.empty()) w.text_line("DESCRIPTION", d);
  // Any completed_at moment makes the task CONFIRMED; otherwise it is TENTATIVE.
  w.line("STATUS", store::moment_of(t, "completed_at") ? "CONFIRMED" : "TENTATIVE");
  const std::string priority = store::text_of(t, "priority");
  // The three priority words map to 3, 5 and 7. Any other word, or none, writes no PRIORITY.
  if (priority == "high") w.line("PRIORITY", "3");
  else if (priority == "medium") w.line("PRIORITY", "5");
  else if (priority == "low") w.line("PRIORITY", "7");
  // Each category is a TEXT value of its own; the commas between them are the list's.
  std::string categories;
  // Empty entries are skipped, so no doubled comma appears. Each entry is escaped alone, so a
  // comma inside a tag becomes \, and cannot split it.
  auto add_category = [&categories](const std::string& c) {
    if (c.empty()) return;
    if (!categories.empty()) categories += ',';
    categories += escape_text(c);
  };
  if (t.contains("tags") && t["tags"].is_array())
    for (const auto& tag : t["tags"])
      if (tag.is_string()) add_category(tag.get<std::string>());
  // The task's status word is appended after the tags as one more category.
  add_category(store::text_of(t, "status"));
  // Written with line rather than text_line because each part is already escaped and the commas
  // must stay bare.
  if (!categories.empty()) w.line("CATEGORIES", categories);
  write_recurrence(w, t, span, all_day, o);
  write_common_tail(w, t);
  w.line("END", "VEVENT");
}

void write_block(Writer& w, const Json& b, const IcsOptions& o) {
  const auto start = store::moment_of(b, "start_time");
  // A block needs a readable start and must be live. A missing end falls back to the start and so
  // gets default_length.
  if (!start || !store::is_live(b)) return;
  const Span span{*start, store::moment_of(b, "end_time").value_or(*start)};
  w.line("BEGIN", "VEVENT");
  w.text_line("UID", store::text_of(b, "id") + "@" + o.uid_domain);
  w.text_line("SUMMARY", store::text_of(b, "title"));
  if (const std::string d = store::text_of(b, "description"); !d.empty()) w.text_line("DESCRIPTION", d);
  // Blocks are always timed, never all-day.
  write_times(w, span, false, o);
  w.line("STATUS", "CONFIRMED");
  // The block's colour string is its only category.
  if (const std::string c = store::text_of(b, "color"); !c.empty()) w.text_line("CATEGORIES", c);
  write_recurrence(w, b, span, false, o);
  write_common_tail(w, b);
  w.line("DTSTAMP", utc_stamp(o.now));
  w.line("END", "VEVENT");
}

}  // namespace

// Output is reserved at the input size. Escapes can make it longer, and dropped characters make it
// shorter.
std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\n";
      // A CR followed by LF is one break: the LF is consumed, so CR LF gives a single \n, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
      // Other control characters cannot appear in a TEXT value; a reader would refuse the line.
    } else {
      out += c;
    }
  }
  return out;
}

std::string fold_line(std::string_view line) {
  std::string out;
  std::size_t at = 0;
  std::size_t room = kLineOctets;
  // Folding goes on while the remaining octets exceed this line's room.
  while (line.size() - at > room) {
    std::size_t cut = at + room;
    // Back up to the first octet of a character: continuation octets are 10xxxxxx.
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    if (cut == at) cut = at + room;  // not UTF-8: cut by octets rather than loop for ever
    out.append(line.substr(at, cut - at));
    out += "\r\n ";
    at = cut;
    // Continuation lines start with a blank, so they carry one octet less.
    room = kLineOctets - 1;
  }
  out.append(line.substr(at));
  return out;
}

std::string export_file_name(Moment now, const planning::TimeZone& zone) {
  // The local day of now in the zone, so the name matches the user's calendar day.
  const chr::year_month_day d = zone.local_day(now);
  char out[48];
  std::snprintf(out, sizeof out, "brindle-calendar-%04d-%02u-%02u.ics", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return out;
}

// Tasks come first, then blocks, each in input order. Every record gives one VEVENT or nothing.
std::string export_icalendar(const std::vector<Json>& tasks, const std::vector<Json>& blocks, const IcsOptions& o) {
  Writer w;
  w.line("BEGIN", "VCALENDAR");
  w.line("VERSION", "2.0");
  w.line("PRODID", "-//Brindle//Calendar Export//EN");
  w.line("CALSCALE", "GREGORIAN");
  w.line("METHOD", "PUBLISH");
  w.text_line("X-WR-CALNAME", "Brindle Calendar");
  w.text_line("X-WR-CALDESC", "Exported from Brindle");
  // The zone name is only a hint for readers; every timed value is still written in UTC.
  w.text_line("X-WR-TIMEZONE", o.zone.name());
  for (const auto& t : tasks) write_task(w, t, o);
  for (const auto& b : blocks) write_block(w, b, o);
  w.line("END", "VCALENDAR");
  return w.take();
}

}  // namespace brindle::calendar
