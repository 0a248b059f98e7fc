#!/usr/bin/env python3
"""The core's folders depend one way: bridge <- store <- features <- app.

Reads every #include "<folder>/..." under core/ and fails, naming the file and line, on an edge
against that direction: bridge reaching anything else, store reaching a feature, anything but app
reaching app, or features that include each other (directly or round a longer loop), which would
let infrastructure creep back into a feature folder.
"""
import pathlib
import re
import sys

core = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "core")
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
folders = {p.name for p in core.iterdir() if p.is_dir()}
rank = {"bridge": 0, "store": 1, "app": 3}  # every other folder is a feature (2)

edges = {}  # (from, to) -> first "file:line" that makes it
for path in sorted(core.rglob("*")):
    if path.suffix not in (".h", ".cpp") or not path.is_file():
        continue
    source = path.relative_to(core).parts[0]
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        m = include.match(line)
        if m and m.group(1) in folders and m.group(1) != source:
            edges.setdefault((source, m.group(1)), f"core/{path.relative_to(core)}:{number}")

errors = []
for (a, b), where in sorted(edges.items()):
    ra, rb = rank.get(a, 2), rank.get(b, 2)
    if rb > ra:
        errors.append(f"{where}: {a}/ includes {b}/, against the direction bridge <- store <- features <- app")

# Features may build on one another, one way only.
features = sorted(f for f in folders if f not in rank)
graph = {f: sorted(b for (a, b) in edges if a == f and b in features) for f in features}
state = {}
def visit(node, trail):
    state[node] = "open"
    for nxt in graph[node]:
        if state.get(nxt) == "open":
            loop = trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            hops = [f"{x} -> {y} ({edges[(x, y)]})" for x, y in zip(loop, loop[1:])]
            errors.append("features include each other: " + "; ".join(hops))
        elif nxt not in state:
            visit(nxt, trail + [nxt])
    state[node] = "done"
for f in features:
    if f not in state:
        visit(f, [f])

if errors:
    print("\n".join(errors))
    sys.exit(1)
print(f"{len(edges)} folder edges under core/, all in the allowed direction")
