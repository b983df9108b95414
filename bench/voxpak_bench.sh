#!/bin/sh
# VoxPak beside GSM 06.10 full rate (ffmpeg's libgsm), the codec of its
# class: 5 minutes of espeak-ng speech, at 8000 Hz for GSM and at 22050 Hz
# for us, encoded and decoded. CPU time per sample: ours measured in the
# process around the codec alone; ffmpeg's as its user + system time less
# that of the same ffmpeg run copying PCM (start-up, file reading).
#   bench/voxpak_bench.sh [build folder, default build/rel]
set -e
BUILD=$(cd "${1:-build/rel}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

cat > text.txt <<'TEXT'
The north wind and the sun were disputing which was the stronger, when a traveller came along wrapped
in a warm cloak. They agreed that the one who first succeeded in making the traveller take his cloak
off should be considered stronger than the other. Then the north wind blew as hard as he could, but the
more he blew the more closely did the traveller fold his cloak around him; and at last the north wind
gave up the attempt. Then the sun shined out warmly, and immediately the traveller took off his cloak.
And so the north wind was obliged to confess that the sun was the stronger of the two.
TEXT
espeak-ng -f text.txt -w voice.wav
sox voice.wav long.wav repeat 20
sox -R long.wav -r 22050 speech22.wav trim 0 300
sox -R long.wav -r 8000 speech8.wav trim 0 300
sox speech22.wav -t raw -e signed -b 16 -L speech22.raw

echo "== VoxPak, 22050 Hz"
"$BUILD/bench/voxpak_bench" speech22.raw 22050 | tee ours.txt

cpu() {  # user + system seconds of a command
    /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1 + $2 }'
}
best() {  # the least of three runs
    a=$(cpu "$@"); b=$(cpu "$@"); c=$(cpu "$@")
    printf "%s\n%s\n%s\n" "$a" "$b" "$c" | sort -g | head -1
}
FF="ffmpeg -nostdin -v error -threads 1 -y"
# GSM runs on ten copies of the speech, so that the timer's 10 ms steps
# and ffmpeg's start-up are small beside the codec's own time.
sox speech8.wav speech8x.wav repeat 9
$FF -i speech8x.wav -c:a libgsm speech.gsm
BASEW=$(best $FF -i speech8x.wav -f s16le -c:a pcm_s16le /dev/null)
ENC=$(best $FF -i speech8x.wav -c:a libgsm -f gsm /dev/null)
$FF -i speech.gsm -f s16le -c:a pcm_s16le speech8.raw
BASEG=$(best $FF -f s16le -ar 8000 -ac 1 -i speech8.raw -f s16le -c:a pcm_s16le /dev/null)
DEC=$(best $FF -i speech.gsm -f s16le -c:a pcm_s16le /dev/null)
N=24000000
echo "== libgsm (ffmpeg), 8000 Hz, $(stat -c %s speech.gsm) bytes: $(awk -v b="$(stat -c %s speech.gsm)" 'BEGIN { printf "%.0f", b / 3000 }') bytes per second"
awk -v e="$ENC" -v be="$BASEW" -v d="$DEC" -v bd="$BASEG" -v n="$N" 'BEGIN {
    printf "encode %.3f s CPU less %.3f s: %.1f ns per sample\n", e, be, (e - be) / n * 1e9
    printf "decode %.3f s CPU less %.3f s: %.1f ns per sample\n", d, bd, (d - bd) / n * 1e9
}' | tee gsm.txt
OE=$(sed -n 's/^encode .* CPU *\([0-9.]*\) ns.*/\1/p' ours.txt)
OD=$(sed -n 's/^decode .* CPU *\([0-9.]*\) ns.*/\1/p' ours.txt)
GE=$(sed -n 's/^encode .*: \([0-9.]*\) ns.*/\1/p' gsm.txt)
GD=$(sed -n 's/^decode .*: \([0-9.]*\) ns.*/\1/p' gsm.txt)
echo "== ratios (ours / libgsm, CPU time per sample; goal <= 1)"
awk -v oe="$OE" -v od="$OD" -v ge="$GE" -v gd="$GD" 'BEGIN { printf "encode %.2f  decode %.2f\n", oe / ge, od / gd }'
