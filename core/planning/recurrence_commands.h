// Bridge bindings of recurrence rules (group "recurrence"), for the recurrence dialog, the task
// form and the calendar. Patterns are {frequency, interval?, weekdays?, monthday?, count?, until?}
// with `until` a local day "YYYY-MM-DD" (an ISO 8601 instant is read as its local day); instants
// are ISO 8601 texts; `timeZone` is the user's IANA zone ("Europe/Paris").
//   plugin:recurrence|patternToRRule {pattern, start?, timeZone, preview?}
//        -> {rule, description, next}: the stored text from `start` (default now), its French
//           sentence and its first `preview` (default 5, at most 100) occurrences from `start`
//   plugin:recurrence|rRuleToPattern {rule, timeZone?}          -> pattern, or null when unreadable
//   plugin:recurrence|expand {rule, start?, from, to, timeZone, limit?} -> [instant, ...], both
//           bounds included, at most `limit` (default and most 100); [] for an unreadable rule.
//           The rule's own DTSTART applies: `start`, the calendar's anchor, is not used.
//   plugin:recurrence|describe {pattern | rule, language?, timeZone?}
//        -> the sentence ("fr" or "en", default "en"); "Récurrence invalide" / "Invalid recurrence"
//           for a pattern or rule that cannot be read
// A zone defaults to UTC where it is optional. Bad arguments reject the call naming the field.
#pragma once

#include "bridge/command_registry.h"

namespace brindle::planning {

void register_recurrence_commands(bridge::CommandRegistry& registry);

}  // namespace brindle::planning
