#!/bin/sh
# Resampling speed: a 5-minute 44.1 kHz stereo Wave to 22050 Hz by
# `voral convert -R 22050` beside sox's default (high quality) rate effect
# without dither, in one hyperfine run; the goal is CPU time (user +
# system) no more than sox's. Then the library alone on the same amount of
# signal (bench/resample_bench: 2:1 down, 1:2 up, 44.1 to 48 kHz, the
# whole buffer beside the window form; goal window / rows <= 1.0), and the
# window form's peak memory at 1 to 60 minutes (goal: flat).
#   bench/resample_bench.sh [build folder, default build/release]
set -e
. "$(dirname "$0")/benchcommon.sh"
benchstart "$1"
musicwav music.wav

echo "== music.wav (5 minutes, 44.1 kHz stereo) to 22050 Hz"
hyperfine --warmup 1 --runs 7 --export-csv times.csv \
    -n voral "$BUILD/voral convert -R 22050 music.wav ours.wav" \
    -n sox "sox -D music.wav -r 22050 theirs.wav"
# columns: command, mean, stddev, median, user, system, min, max
awk -F, '$1 == "voral" || $1 == "sox" {
    cpu[$1] = $5 + $6
    printf "%-6s CPU %.3f s (user %.3f, system %.3f), wall %.3f s\n", $1, $5 + $6, $5, $6, $2
} END { printf "CPU voral / sox: %.2f (goal <= 1.0)\n", cpu["voral"] / cpu["sox"] }' times.csv

echo "== the library alone (thread CPU time)"
"$BUILD/bench/resample_bench"

echo "== the window form's peak memory"
"$BUILD/bench/resample_bench" memory
