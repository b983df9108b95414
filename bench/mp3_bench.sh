#!/bin/sh
# Layer III decoding speed: a 5-minute 44.1 kHz stereo 128 kbit/s MP3
# decoded in memory by our decoder object on each synthesis path, beside
# mpg123 in test mode (decode, no output) with its default and its generic
# decoder. Wall-clock times by hyperfine, instruction counts by callgrind
# (steady on a busy machine); then tunedrop on the same file beside ffmpeg
# making an ADPCM Wave with the same fades, with peak memory.
#   bench/mp3_bench.sh [build folder, default build/release]
set -e
. "$(dirname "$0")/benchcommon.sh"
benchstart "$1"
DECODE="$BUILD/bench/mp3decode_bench"

musicwav music.wav
lame --quiet -b 128 music.wav song.mp3

echo "== decoding song.mp3 (5 minutes, 128 kbit/s joint stereo)"
hyperfine --warmup 1 --runs 5 --export-csv times.csv \
    -n float "$DECODE float song.mp3" \
    -n fixed "$DECODE fixed song.mp3" \
    -n mpg123 "mpg123 -q -t song.mp3" \
    -n mpg123-generic "mpg123 --cpu generic -q -t song.mp3"

count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
echo "== instruction counts (callgrind)"
IF=$(count "$DECODE" float song.mp3)
IX=$(count "$DECODE" fixed song.mp3)
IM=$(count mpg123 -q -t song.mp3)
IG=$(count mpg123 --cpu generic -q -t song.mp3)
echo "float $IF  fixed $IX  mpg123 $IM  mpg123-generic $IG"

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' times.csv; }
TF=$(mean float); TX=$(mean fixed); TM=$(mean mpg123); TG=$(mean mpg123-generic)
echo "== ratios (ours / mpg123; goal: float <= 1 against generic, fixed <= 1 against default)"
awk -v tf="$TF" -v tx="$TX" -v tm="$TM" -v tg="$TG" -v if_="$IF" -v ix="$IX" -v im="$IM" -v ig="$IG" 'BEGIN {
    printf "float / mpg123-generic: time %.2f  instructions %.2f\n", tf / tg, if_ / ig
    printf "fixed / mpg123 default: time %.2f  instructions %.2f\n", tx / tm, ix / im
}'

echo "== tunedrop song.mp3 beside ffmpeg (ADPCM Wave with the same fades)"
hyperfine --warmup 1 --runs 3 \
    -n tunedrop "$BUILD/tunedrop song.mp3" \
    -n ffmpeg "ffmpeg -v error -y -i song.mp3 -af afade=in:d=0.5,afade=out:st=298.5:d=1.5 -c:a adpcm_ms out.wav" || true
if [ -f song.asf ]; then
    PCM=$((13230000 * 4))
    RSS=$(/usr/bin/time -f %M "$BUILD/tunedrop" song.mp3 2>&1 >/dev/null | tail -1)
    echo "tunedrop peak memory ${RSS} KiB; decoded PCM $((PCM / 1024)) KiB; ratio $(awk -v r="$RSS" -v p="$PCM" 'BEGIN { printf "%.2f", r * 1024 / p }')"
else
    echo "tunedrop wrote no ditty here (the stream writer is not in this build)"
fi
