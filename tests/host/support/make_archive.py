#!/usr/bin/env python3
"""Writes a gzip-compressed tar archive from a list of entries, for the updater tests.

make_archive.py OUT SPEC...   where SPEC is file:PATH:TEXT, exe:PATH:TEXT, dir:PATH or link:PATH:TARGET
(the paths are taken as written, "../x" and "/x" included).
"""
import io
import sys
import tarfile

with tarfile.open(sys.argv[1], "w:gz") as tar:
    for spec in sys.argv[2:]:
        kind, rest = spec.split(":", 1)
        info = tarfile.TarInfo()
        if kind in ("file", "exe"):
            path, text = rest.split(":", 1)
            data = text.encode()
            info.name, info.size, info.mode = path, len(data), 0o755 if kind == "exe" else 0o644
            tar.addfile(info, io.BytesIO(data))
        elif kind == "dir":
            info.name, info.type, info.mode = rest, tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        elif kind == "link":
            path, target = rest.split(":", 1)
            info.name, info.type, info.linkname = path, tarfile.SYMTYPE, target
            tar.addfile(info)
        else:
            raise SystemExit("unknown entry kind " + kind)
