#!/usr/bin/env python3
"""scripts/checklayers.py on small trees made here: one case per rule, each
a few files and the faults the check must print for them (none for a tree
that keeps the rules)."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "checklayers.py")

# Every tree holds these, which keep the rules.
BASE = {
    "support/gfile.h": "",
    "sound/core/voral.h": '#include "support/gfile.h"\n',
    "sound/codecs/samplecodec.h": '#include "sound/core/voral.h"\n#include "sound/codecs/voxpak/voxpakstate.h"\n',
    "sound/codecs/voxpak/voxpakstate.h": "",
    "sound/codecs/xa/xaexport.h": '#include "sound/codecs/samplecodec.h"\n',
    "sound/codecs/xa/xaexport.cpp": '#include "sound/codecs/xa/xaexport.h"\n',
    "sound/codecs/sampleexport.h": '#include "sound/codecs/samplecodec.h"\n',
    "sound/codecs/sampleexport.cpp": '#include "sound/codecs/sampleexport.h"\n#include "sound/codecs/xa/xaexport.h"\n',
    "sound/mpeg/mpegreaders.h": '#include "sound/codecs/samplecodec.h"\n',
    "sound/formats/wave.cpp": '#include "sound/codecs/sampleexport.h"\n#include "sound/mpeg/mpegreaders.h"\n',
    "frontend/shared/console.h": '#include "sound/core/voral.h"\n',
    "frontend/voral/info.cpp": '#include "frontend/shared/console.h"\n',
    "tests/anything_test.cpp": '#include "frontend/voral/info.cpp"\n#include "sound/codecs/xa/xaexport.h"\n',
}

CASES = [
    ("a tree that keeps the rules", {}, []),
    ("a public header, its private extension and the parts that include both", {
        "sound/mpeg/layer3.h": "",
        "sound/mpeg/layer3.cpp": '#include "sound/mpeg/layer3.h"\n#include "sound/mpeg/layer3internal.h"\n',
        "sound/mpeg/layer3internal.h": '#include "sound/mpeg/layer3.h"\n',
    }, []),
    ("core includes a format header", {
        "sound/core/defaults.cpp": '#include "sound/core/voral.h"\n#include "sound/codecs/sampleexport.h"\n',
    }, ["sound/core/defaults.cpp:2: core (layer 1) includes sound/codecs/sampleexport.h of dispatchers (layer 4),"
        " above it"]),
    ("a codec family includes a dispatcher, which includes it", {
        "sound/codecs/xa/xaexport.h": '#include "sound/codecs/sampleexport.h"\n',
    }, ["sound/codecs/xa/xaexport.h:1: codec family xa (layer 3) includes sound/codecs/sampleexport.h of dispatchers"
        " (layer 4), above it",
        "units include each other: sound/codecs/sampleexport and sound/codecs/xa/xaexport"]),
    ("a codec family includes another", {
        "sound/codecs/n64/n64export.cpp": '\n#include "sound/codecs/xa/xaexport.h"\n',
    }, ["sound/codecs/n64/n64export.cpp:2: codec family n64 includes sound/codecs/xa/xaexport.h of codec family xa,"
        " beside it"]),
    ("one program includes the other", {
        "frontend/tunedrop/main.cpp": '#include "frontend/voral/info.cpp"\n',
    }, ["frontend/tunedrop/main.cpp:1: program tunedrop includes frontend/voral/info.cpp of program voral,"
        " beside it"]),
    ("two units of one layer use each other", {
        "sound/formats/aiff.h": "",
        "sound/formats/aiff.cpp": '#include "sound/formats/wave.h"\n',
        "sound/formats/wave.h": '#include "sound/formats/aiff.h"\n',
    }, ["units include each other: sound/formats/aiff and sound/formats/wave"]),
    ("an include that names no file of the tree", {
        "sound/formats/raw.cpp": '#include "sound/formats/gone.h"\n',
    }, ["sound/formats/raw.cpp:1: includes sound/formats/gone.h, which is no file of the tree"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**BASE, **files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    faults = [line for line in done.stdout.splitlines() if not line.startswith("checklayers:")]
    return done.returncode, faults


def main():
    failed = 0
    for name, files, expected in CASES:
        status, faults = run(files)
        if status != (1 if expected else 0) or sorted(faults) != sorted(expected):
            failed += 1
            print(f"FAILED: {name}: status {status}, faults:\n  " + "\n  ".join(faults or ["(none)"]))
        else:
            print(f"ok: {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
