#!/bin/sh
# Decoding through the FFmpeg module: a 5-minute 44.1 kHz stereo song as
# FLAC, AAC in MP4 and Opus (48 kHz), each converted to a 16-bit Wave by
# voral beside the ffmpeg command line doing the same. Processor time
# (user + system, median of 5 runs) and its ratio (goal: at most 1.1), and
# voral's peak memory against the decoded PCM (goal: at most PCM x 1.2 +
# 32 MiB).
#   bench/ffmpeg_bench.sh [build folder, default build/release]
set -e
. "$(dirname "$0")/benchcommon.sh"
benchstart "$1"

musicwav music.wav
ffmpeg -v error -y -i music.wav -c:a flac song.flac
ffmpeg -v error -y -i music.wav -c:a aac -b:a 192k song.m4a
ffmpeg -v error -y -i music.wav -c:a libopus -b:a 128k song.opus

# median of five runs of a command: "cpu-seconds peak-kib"
measure() {
    for run in 1 2 3 4 5; do
        /usr/bin/time -f '%U %S %M' "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.3f %d\n", $1 + $2, $3 }'
    done | sort -n | sed -n 3p
}

for song in song.flac song.m4a song.opus; do
    ffmpeg -v error -y -i "$song" -c:a pcm_s16le reference.wav
    frames=$(($(stat -c %s reference.wav) / 4))
    set -- $(measure ffmpeg -v error -y -i "$song" -c:a pcm_s16le peer.wav)
    PEER=$1
    set -- $(measure "$BUILD/voral" convert -q "$song" ours.wav)
    OURS=$1 RSS=$2
    cmp -s ours.wav peer.wav && same=same || same=DIFFERENT
    awk -v s="$song" -v o="$OURS" -v p="$PEER" -v r="$RSS" -v f="$frames" -v same="$same" 'BEGIN {
        pcm = f * 4 / 1024
        printf "%-10s voral %.2f s, ffmpeg %.2f s CPU: ratio %.2f; peak %d KiB for %d KiB of PCM: %.2f x PCM + %.1f MiB (bound %d KiB); output %s\n",
               s, o, p, o / p, r, pcm, r / pcm, (r - pcm) / 1024, pcm * 1.2 + 32768, same
    }'
done
