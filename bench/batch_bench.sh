#!/usr/bin/env bash
# Whole batches side by side against one at a time:
# - tunedrop on 16 one-minute MP3s (44.1 kHz stereo, lame), by default
#   (one worker per processor) and with TUNEDROP_JOBS=1, in one paired
#   run; then the batch's peak memory against one file's.
#   Goal: time ratio <= 0.3 on 4 or more cores (<= 0.6 on 2); peak memory
#   of the batch <= 2 x workers x one file's peak.
# - voral convert building a PC bank of 64 QV-XA elements and an N64 bank
#   of 64 N64 ADPCM elements from 10-second 44.1 kHz stereo Wave files, by
#   default and with -j 1: the banks byte for byte the same, and the time
#   ratio.
#   Goal: the same bytes, side by side at least 2.5 x faster on 4+ cores.
#
# Usage: bench/batch_bench.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/benchcommon.sh
benchstart "${1:-build/release}"
tunedrop="$BUILD/tunedrop"
voral="$BUILD/voral"
for tool in sox lame python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
cores=$(nproc)
echo "cores: $cores"

mkdir mp3 out1 outn
for i in $(seq 1 16); do
  sox -n -r 44100 -c 2 -b 16 "t$i.wav" synth 60 sine $((110 + 20 * i)) sine $((700 + 35 * i)) pinknoise \
    remix 1,3 2,3 tremolo 3 30 vol 0.4
  lame --quiet -b 160 "t$i.wav" "mp3/song$i.mp3"
  rm "t$i.wav"
done
# no game installed: the ditties go into the current folder
export WINEPREFIX="$WORK/noprefix"

(cd out1 && TUNEDROP_JOBS=1 "$tunedrop" ../mp3/*.mp3 >../one.txt)
(cd outn && "$tunedrop" ../mp3/*.mp3 >../side.txt)
cmp one.txt side.txt
for f in out1/*.asf; do cmp "$f" "outn/$(basename "$f")"; done
echo "16 ditties and the console text: the same side by side and one at a time"

# paired(A, B): runs the two shell commands in turn after one warm-up each,
# A B A B ..., five pairs; prints the median of A's and B's wall seconds and
# of the pairs' ratios A / B.
paired() {
  python3 - "$1" "$2" <<'PY'
import statistics, subprocess, sys, time
a, b = sys.argv[1], sys.argv[2]
def once(command):
    start = time.monotonic()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start
once(a), once(b)
pairs = [(once(a), once(b)) for _ in range(5)]
print(f"{statistics.median(p[0] for p in pairs):.3f} {statistics.median(p[1] for p in pairs):.3f} "
      f"{statistics.median(p[0] / p[1] for p in pairs):.3f}")
PY
}
batch=$(paired "cd outn && $tunedrop ../mp3/*.mp3" "cd out1 && TUNEDROP_JOBS=1 $tunedrop ../mp3/*.mp3")

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
onepeak=$(cd out1 && peak "$tunedrop" ../mp3/song1.mp3)
batchpeak=$(cd outn && peak "$tunedrop" ../mp3/song1.mp3 ../mp3/song2.mp3 ../mp3/song3.mp3 ../mp3/song4.mp3 \
  ../mp3/song5.mp3 ../mp3/song6.mp3 ../mp3/song7.mp3 ../mp3/song8.mp3 ../mp3/song9.mp3 ../mp3/song10.mp3 \
  ../mp3/song11.mp3 ../mp3/song12.mp3 ../mp3/song13.mp3 ../mp3/song14.mp3 ../mp3/song15.mp3 ../mp3/song16.mp3)

mkdir bank
for i in $(seq 1 64); do
  sox -n -r 44100 -c 2 -b 16 "bank/e$i.wav" synth 10 pluck $((80 + 7 * i)) sine $((300 + 13 * i)) pinknoise \
    remix 1,3 2,3 vol 0.4
done
elements=$(ls bank/*.wav | sort -V)
# shellcheck disable=SC2086
"$voral" convert -q -j 1 -f pcbank -s qvxa_blk $elements one.bnk
# shellcheck disable=SC2086
"$voral" convert -q -f pcbank -s qvxa_blk $elements side.bnk
cmp one.bnk side.bnk
# shellcheck disable=SC2086
"$voral" convert -q -j 1 -f n64bank -s n64_blk $elements one64.bnk
# shellcheck disable=SC2086
"$voral" convert -q -f n64bank -s n64_blk $elements side64.bnk
cmp one64.bnk side64.bnk
echo "64-element banks: the same bytes side by side and one at a time"
list=$(echo $elements)
pcbank=$(paired "$voral convert -q -f pcbank -s qvxa_blk $list side.bnk" \
  "$voral convert -q -j 1 -f pcbank -s qvxa_blk $list one.bnk")
n64bank=$(paired "$voral convert -q -f n64bank -s n64_blk $list side64.bnk" \
  "$voral convert -q -j 1 -f n64bank -s n64_blk $list one64.bnk")

python3 - "$cores" "$onepeak" "$batchpeak" "$batch" "$pcbank" "$n64bank" <<'PY'
import sys
cores, onepeak, batchpeak = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
side, one, ratio = map(float, sys.argv[4].split())
workers = min(cores, 16)
goal = 0.3 if cores >= 4 else 0.6
print(f"16 MP3s         side by side {side:.2f} s, one at a time {one:.2f} s  ratio {ratio:.2f}  goal <= {goal}")
print(f"peak memory     batch {batchpeak / 1024:.1f} MB, one file {onepeak / 1024:.1f} MB, {workers} workers"
      f"  ratio {batchpeak / onepeak:.2f}  goal <= {2 * workers}")
for kind, figures in (("pc", sys.argv[5]), ("n64", sys.argv[6])):
    side, one, ratio = map(float, figures.split())
    print(f"{kind:4} bank of 64 side by side {side:.2f} s, -j 1 {one:.2f} s  speed-up {1 / ratio:.2f}  goal >= 2.5")
PY
