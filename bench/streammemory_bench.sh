#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v) of the conversions that read a window at a
# time, at 1, 5, 30 and 60 minutes of 44.1 kHz stereo: tunedrop from Wave
# and from MP3, voral convert MP3 -> Wave, ditty -> Wave and Wave -> Wave
# resampled to 22050 Hz.
# Goal: at most 16 MiB at every length, the same at one minute as at an hour.
#
# Usage: bench/streammemory_bench.sh [build folder, default build/release] [minutes...]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/benchcommon.sh
benchstart "${1:-build/release}"
shift || true
minutes=("$@")
[ ${#minutes[@]} -gt 0 ] || minutes=(1 5 30 60)
for tool in sox lame /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

peak() {  # command...: peak resident set in MiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}'
}

printf '%-8s %14s %14s %18s %18s %18s\n' minutes "tunedrop wav" "tunedrop mp3" "convert mp3->wav" "convert asf->wav" \
  "convert -R 22050"
for m in "${minutes[@]}"; do
  sox -n -r 44100 -c 2 -b 16 "m$m.wav" synth $((m * 60)) sine 220 sine 1375 pinknoise remix 1,3 2,3 vol 0.5
  lame --quiet -b 192 "m$m.wav" "m$m.mp3"
  cp "m$m.mp3" "n$m.mp3"
  wav=$(peak "$BUILD/tunedrop" "m$m.wav")
  mp3=$(peak "$BUILD/tunedrop" "n$m.mp3")
  tomp3=$(peak "$BUILD/voral" convert -q "m$m.mp3" "out$m.wav")
  toasf=$(peak "$BUILD/voral" convert -q "m$m.asf" "back$m.wav")
  resampled=$(peak "$BUILD/voral" convert -q "m$m.wav" -R 22050 "low$m.wav")
  printf '%-8s %14s %14s %18s %18s %18s\n' "$m" "$wav" "$mp3" "$tomp3" "$toasf" "$resampled"
  rm -f "m$m.wav" "out$m.wav" "back$m.wav" "low$m.wav" "m$m.mp3" "n$m.mp3" "m$m.asf" "n$m.asf"
done
