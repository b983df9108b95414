#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v) of tunedrop from the inputs decoded a unit
# at a time (VAG blocks, CD-XA sectors, the data chunks of LUM PC and PSX
# streams), at 1, 5, 30 and 60 minutes: VAG of 44.1 kHz mono, CD-XA of
# 37.8 kHz stereo, the streams of 44.1 kHz stereo (QV-XA and VAG), made
# by voral. Goal: the same at one minute as at an hour.
#
# Usage: bench/unitmemory_bench.sh [build folder, default build/release] [minutes...]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/benchcommon.sh
benchstart "${1:-build/release}"
shift || true
benchlengths "$@"
command -v sox >/dev/null && [ -x /usr/bin/time ] || { echo "needs sox and /usr/bin/time" >&2; exit 1; }
export WINEPREFIX=$WORK/noprefix  # no game: the ditties land here

printf '%-8s %10s %10s %10s %10s\n' minutes VAG CD-XA "PC stream" "PSX stream"
for m in "${LENGTHS[@]}"; do
  seconds=$((m * 60))
  sox -n -r 44100 -c 1 -b 16 mono.wav synth $seconds sine 220 pinknoise vol 0.5
  sox -n -r 37800 -c 2 -b 16 xa.wav synth $seconds sine 330 pinknoise vol 0.5
  sox -n -r 44100 -c 2 -b 16 stereo.wav synth $seconds sine 300 pinknoise vol 0.5
  "$BUILD/voral" convert -q mono.wav "v$m.vag"
  "$BUILD/voral" convert -q xa.wav "x$m.xa"
  "$BUILD/voral" convert -q -f pcstream -s qvxa_blk stereo.wav "p$m.lum"
  "$BUILD/voral" convert -q -f psxstream stereo.wav "s$m.lum"
  rm -f mono.wav xa.wav stereo.wav
  printf '%-8s %10s %10s %10s %10s\n' "$m" "$(peakmib "$BUILD/tunedrop" "v$m.vag")" "$(peakmib "$BUILD/tunedrop" "x$m.xa")" \
    "$(peakmib "$BUILD/tunedrop" "p$m.lum")" "$(peakmib "$BUILD/tunedrop" "s$m.lum")"
  rm -f "v$m.vag" "x$m.xa" "p$m.lum" "s$m.lum" "v$m.asf" "x$m.asf" "p$m.asf" "s$m.asf"
done
