#!/bin/sh
# MPEG decoding speed beside mpg123: a 5-minute 44.1 kHz joint-stereo
# 192 kbit/s layer II file decoded on each of our synthesis paths, by
# mpg123's default (SIMD) decoder and by its generic one. Wall time from
# hyperfine, instruction counts from callgrind (stable on a busy machine).
# Usage: bench/mpeg_bench.sh [build folder]   (default build/release)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
bench=$build/bench/mpeg_bench
[ -x "$bench" ] || cmake --build "$build" --target mpeg_bench -j2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 300 sine 50-12000 pinknoise vol 0.5
twolame --quiet -m j -b 192 "$work/song.wav" "$work/song.mp2"
song=$work/song.mp2

echo "== wall time (hyperfine)"
hyperfine --warmup 1 --runs 5 --export-markdown "$work/times.md" \
    -n float "$bench $song float" \
    -n fixed "$bench $song fixed" \
    -n mpg123 "mpg123 -q -t $song" \
    -n mpg123-generic "mpg123 -q -t --cpu generic $song" >/dev/null
cat "$work/times.md"

echo "== instructions (callgrind)"
count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.log"
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/cg.log"
}
float=$(count "$bench" "$song" float)
fixed=$(count "$bench" "$song" fixed)
simd=$(count mpg123 -q -t "$song")
generic=$(count mpg123 -q -t --cpu generic "$song")
printf '%-16s %14s\n' float "$float" fixed "$fixed" mpg123 "$simd" mpg123-generic "$generic"
awk -v f="$float" -v x="$fixed" -v s="$simd" -v g="$generic" 'BEGIN {
    printf "float / mpg123 generic: %.2f\n", f / g
    printf "fixed / mpg123 default: %.2f\n", x / s
}'
