#!/usr/bin/env bash
# A whole ditty: tunedrop on a 5-minute 44.1 kHz stereo Wave file (decode,
# fades, QV-XA encoding, LUM PC stream) beside ffmpeg's block ADPCM encoder
# on the same file, the same class of work, in one hyperfine run; then the
# peak memory of tunedrop against the size of the decoded PCM.
# Goal: tunedrop no slower than ffmpeg, peak memory <= 1.3 x the PCM size.
#
# Usage: bench/ditty_bench.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
tunedrop="$build/tunedrop"
[ -x "$tunedrop" ] || { echo "no $tunedrop: build the release first" >&2; exit 1; }
for tool in sox ffmpeg hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
seconds=300
sox -n -r 44100 -c 2 -b 16 song.wav synth "$seconds" sine 220 sine 330 sine 1375 tremolo 3 40 vol 0.5
pcmbytes=$((seconds * 44100 * 2 * 2))

# tunedrop writes song.asf into the current folder when no game is installed
hyperfine --warmup 1 --runs 5 --export-json times.json \
  -n tunedrop "$tunedrop song.wav" \
  -n ffmpeg-adpcm_ms "ffmpeg -y -loglevel error -i song.wav -c:a adpcm_ms out.wav"

peakkb=$(/usr/bin/time -v "$tunedrop" song.wav 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
ffpeakkb=$(/usr/bin/time -v ffmpeg -y -loglevel error -i song.wav -c:a adpcm_ms out.wav 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')

python3 - "$pcmbytes" "$peakkb" "$ffpeakkb" <<'PY'
import json, sys
pcm, peak, ffpeak = int(sys.argv[1]), int(sys.argv[2]) * 1024, int(sys.argv[3]) * 1024
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
ours, theirs = results["tunedrop"]["mean"], results["ffmpeg-adpcm_ms"]["mean"]
print(f"tunedrop        {ours:.3f} s  (ffmpeg adpcm_ms {theirs:.3f} s)  time ratio {ours / theirs:.2f}  goal <= 1")
print(f"peak memory     {peak / 1e6:.1f} MB  (ffmpeg {ffpeak / 1e6:.1f} MB)  decoded PCM {pcm / 1e6:.1f} MB"
      f"  ratio {peak / pcm:.2f}  goal <= 1.3")
PY
ls -l song.asf
