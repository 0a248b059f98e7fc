#!/usr/bin/env python3
"""Reads an iCalendar file with python-icalendar, a reader that shares no code with the core's
writer, and prints what it understood of every event, so the export can be checked against it.

Input: the file's path (argument 1).
Output (stdout): a JSON list with, per VEVENT in file order,
  {"uid", "summary", "description", "dtstart", "dtend", "all_day", "rrule" ({part: [values]}),
   "exdates", "categories", "errors"}
where moments are ISO 8601 texts (dates alone for VALUE=DATE) and "errors" lists what the reader
could not parse. A file it cannot read at all exits non-zero.
"""
import datetime
import json
import sys

import icalendar


def moment(prop):
    if prop is None:
        return None
    value = prop.dt
    if isinstance(value, datetime.datetime):
        return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return value.isoformat()


def exdates(prop):
    if prop is None:
        return []
    lists = prop if isinstance(prop, list) else [prop]
    out = []
    for one in lists:
        for d in one.dts:
            out.append(moment(d))
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    data.decode("utf-8")  # raises on a file that is not UTF-8
    calendar = icalendar.Calendar.from_ical(data)
    events = []
    for e in calendar.walk("VEVENT"):
        rrule = e.get("RRULE")
        categories = e.get("CATEGORIES")
        events.append({
            "uid": str(e.get("UID")),
            "summary": str(e.get("SUMMARY")) if e.get("SUMMARY") is not None else None,
            "description": str(e.get("DESCRIPTION")) if e.get("DESCRIPTION") is not None else None,
            "dtstart": moment(e.get("DTSTART")),
            "dtend": moment(e.get("DTEND")),
            "all_day": not isinstance(e.get("DTSTART").dt, datetime.datetime),
            "rrule": {k: [str(v) for v in vals] for k, vals in rrule.items()} if rrule is not None else None,
            "exdates": exdates(e.get("EXDATE")),
            "categories": categories.to_ical().decode() if categories is not None else None,
            "errors": [str(x) for x in getattr(e, "errors", [])],
        })
    json.dump({"name": str(calendar.get("X-WR-CALNAME")), "events": events}, sys.stdout)


if __name__ == "__main__":
    main()
