#!/usr/bin/env python3
"""Expands stored recurrence rules with python-dateutil's rrule, an RFC 5545 reader that shares
no code with libical, so the core's expansion can be checked against it.

Input: a JSON file (argument 1) holding a list of cases
  {"zone": "Europe/Paris", "rule": "DTSTART:...Z\\nRRULE:...", "from": ISO, "to": ISO, "limit": n}
Output (stdout): a JSON list with, per case, the occurrences from "from" to "to" (both included),
at most "limit" of them, as ISO 8601 UTC texts with milliseconds.

The rule is read as the core reads it: DTSTART's instant becomes a wall time of the user's zone,
the rule runs on wall times (a 09:00 rule stays at 09:00 across daylight-saving changes, a wall
time skipped by the change moves forward by the gap), and UNTIL is an instant.
"""
import json
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

from dateutil.rrule import rrulestr


def instant(text):
    return datetime.fromisoformat(text.replace("Z", "+00:00"))


def expand(case):
    zone = ZoneInfo(case["zone"])
    start, rule = None, None
    for line in case["rule"].split("\n"):
        if line.startswith("DTSTART:"):
            start = datetime.strptime(line[len("DTSTART:"):], "%Y%m%dT%H%M%SZ").replace(tzinfo=timezone.utc)
        elif line.startswith("RRULE:"):
            rule = line[len("RRULE:"):]
    wall = start.astimezone(zone)
    occurrences = rrulestr(rule, dtstart=wall).between(instant(case["from"]), instant(case["to"]), inc=True)
    # An aware datetime's instant: zoneinfo reads a skipped wall time with the offset before the
    # change, which lands it after the gap.
    return [o.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z") for o in occurrences[: case.get("limit", 100)]]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    json.dump([expand(c) for c in cases], sys.stdout)


if __name__ == "__main__":
    main()
