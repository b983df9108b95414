#!/usr/bin/env bash
# Builds tunedrop and converts the files named, or the bundled example.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build/run" -DCMAKE_BUILD_TYPE=Release -DVORAL_TESTS=OFF >/dev/null
cmake --build "$root/build/run" -j "$(nproc)" --target tunedrop >/dev/null
if [ $# -eq 0 ]; then
  set -- "$root/examples/example.wav"
fi
exec "$root/build/run/tunedrop" "$@"
