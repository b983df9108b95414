#!/usr/bin/env python3
"""Checks that the library's includes point down its layers.

The layers, lowest first; a file may include files of its own group and of
the groups of lower ranks, never of a higher rank nor of another group of
the same rank:

  0 support        support/
  1 core           sound/core/
  2 codec interface sound/codecs/samplecodec.*, and the families' state
                   records (sound/codecs/<family>/*state.h) that the
                   per-track compression state embeds
  3 each codec family (sound/codecs/<family>/) and the MPEG decoder
                   (sound/mpeg/), apart from one another
  4 dispatchers    the rest of sound/codecs/: the import and export
                   dispatchers and the representations' table
  5 formats        sound/formats/, the LUM containers included
  6 shared front end  frontend/shared/
  7 the programs   frontend/tunedrop/ and frontend/voral/, apart

It also fails when two units include each other. A unit is a .cpp with
its .h; unit A includes unit B when a file of A includes B's .h. A header
without a .cpp (the shared types of a family's parts, a kernel template)
belongs to no unit, so the usual shape of a public header, the private
header that extends it and the .cpp files that include both passes,
while a codec and its dispatcher that use each other's headers fail.

tests/, bench/, fuzz/ and examples/ sit above every layer: they reach into
any of them (a test drives a kernel or a codec through its own header),
so their includes are not checked. Only quoted includes of the tree's own
files count; a quoted include that names no file of the tree fails too.

Usage: scripts/checklayers.py [ROOT]   (default: the tree this script is in)
Exit status 0 when the tree keeps the rules, 1 with one line per fault.
"""
import os
import re
import sys

CHECKED = ("support", "sound", "frontend")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)


def layer(path):
    """(rank, group) of a source path relative to the root, or None."""
    parts = path.split("/")
    if parts[0] == "support":
        return 0, "support"
    if parts[:2] == ["sound", "core"]:
        return 1, "core"
    if parts[:2] == ["sound", "codecs"]:
        if len(parts) == 3:
            if os.path.splitext(parts[2])[0] == "samplecodec":
                return 2, "codec interface"
            return 4, "dispatchers"
        if parts[-1].endswith("state.h"):
            return 2, "codec interface"
        return 3, "codec family " + parts[2]
    if parts[:2] == ["sound", "mpeg"]:
        return 3, "mpeg"
    if parts[:2] == ["sound", "formats"]:
        return 5, "formats"
    if parts[:2] == ["frontend", "shared"]:
        return 6, "shared front end"
    if parts[0] == "frontend" and len(parts) > 2:
        return 7, "program " + parts[1]
    return None


def sources(root):
    for top in CHECKED:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = []
    uses = {}  # unit (path without extension) -> units it includes
    for path in sources(root):
        place = layer(path)
        if place is None:
            faults.append(f"{path}: outside every layer")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        unit = os.path.splitext(path)[0]
        for number, included in ((text.count("\n", 0, m.start(1)) + 1, m.group(1)) for m in INCLUDE.finditer(text)):
            where = f"{path}:{number}"
            if not os.path.isfile(os.path.join(root, included)):
                faults.append(f"{where}: includes {included}, which is no file of the tree")
                continue
            target = layer(included)
            if target is None:
                faults.append(f"{where}: includes {included}, which lies outside every layer")
                continue
            if target[0] > place[0]:
                faults.append(f"{where}: {place[1]} (layer {place[0]}) includes {included} of {target[1]} "
                              f"(layer {target[0]}), above it")
            elif target[0] == place[0] and target[1] != place[1]:
                faults.append(f"{where}: {place[1]} includes {included} of {target[1]}, beside it")
            other = os.path.splitext(included)[0]
            if other != unit:
                uses.setdefault(unit, set()).add(other)

    # Units that use each other: only stems with a .cpp are units.
    units = {stem for stem in uses if os.path.isfile(os.path.join(root, stem + ".cpp"))}
    for unit in sorted(units):
        for other in sorted(uses[unit]):
            if other in units and unit < other and unit in uses.get(other, ()):
                faults.append(f"units include each other: {unit} and {other}")

    for fault in faults:
        print(fault)
    if faults:
        print(f"checklayers: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("checklayers: every include points down its layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
