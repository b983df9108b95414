#!/bin/sh
# voral extract and voral build on banks of 512 elements (0.5 s each of
# distinct tones at 22050 Hz, in the representation of each platform):
# the time of one round trip, extract then build, the best of five, and
# whether the bank came back byte for byte. Goal: under 2 s a round trip.
#   bench/extract_bench.sh [build folder, default build/release]
set -e
. "$(dirname "$0")/benchcommon.sh"
benchstart "$1"
VORAL="$BUILD/voral"

# 256 s of a sweep over noise, cut into 512 pieces: part001.wav ...
sox -n -r 22050 -c 1 -b 16 long.wav synth 256 sine 100-4000 pinknoise remix 1,2 vol 0.4
sox long.wav part.wav trim 0 0.5 : newfile : restart
ls part*.wav | head -512 > parts.txt
test "$(wc -l < parts.txt)" -eq 512

now() { date +%s.%N; }
for target in pcbank:qvxa_blk pcbank:vp_blk psxbank:vag_blk n64bank:n64_blk; do
    format=${target%%:*}
    samplerep=${target##*:}
    # shellcheck disable=SC2046
    "$VORAL" convert -q -f "$format" -s "$samplerep" $(cat parts.txt) bank.bnk
    best=""
    for run in 1 2 3 4 5; do
        rm -rf folder
        start=$(now)
        "$VORAL" extract -q bank.bnk folder
        "$VORAL" build -q folder again.bnk
        end=$(now)
        t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
        best=$(printf "%s\n%s\n" "$best" "$t" | sed '/^$/d' | sort -g | head -1)
    done
    same=$(cmp -s bank.bnk again.bnk && echo "same bytes" || echo "DIFFERENT BYTES")
    echo "$format $samplerep: $(stat -c %s bank.bnk) bytes, round trip ${best} s (best of 5), $same"
done
