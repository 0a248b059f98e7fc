// Recurrence rules read from anywhere: reading, expanding (bounded) and describing never fail
// otherwise than by their documented answers; a valid pattern written back reads back.
#include <cstdlib>

#include "fuzz_input.h"
#include "planning/recurrence.h"

using namespace brindle;
using namespace brindle::planning;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string rule(reinterpret_cast<const char*>(data), size);
  static const TimeZone utc = TimeZone::utc();
  static const TimeZone paris = TimeZone::named("Europe/Paris").value_or(TimeZone::utc());
  const Moment from = from_epoch_ms(1'773'565'200'000);  // 2026-03-15T09:00:00Z
  const Moment to = from_epoch_ms(1'805'101'200'000);    // a year later
  for (const TimeZone* zone : {&utc, &paris}) {
    auto pattern = rrule_to_pattern(rule, *zone);
    auto occurrences = expand_rrule(rule, from, to, *zone, 50);
    if (occurrences.size() > 50) std::abort();
    for (std::size_t i = 1; i < occurrences.size(); ++i)
      if (occurrences[i] < occurrences[i - 1]) std::abort();
    for (const auto& m : occurrences)
      if (m < from || m > to) std::abort();
    (void)describe_rule(rule, *zone, Language::kFrench);
    (void)describe_rule(rule, *zone, Language::kEnglish);
    if (pattern && valid_pattern(*pattern)) {
      const std::string written = pattern_to_rrule(*pattern, from, *zone);
      if (!rrule_to_pattern(written, *zone)) std::abort();
      (void)describe(*pattern, Language::kFrench);
    }
  }
  return 0;
}
