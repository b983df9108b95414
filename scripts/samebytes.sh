#!/usr/bin/env bash
# Shows that two builds give the same bytes, e.g. the default build and one
# with the plain kernels only (-DVORAL_SIMD=OFF): ditties made by tunedrop
# from examples/example.wav and from a sox-made file, the PCM decoded from
# lame and twolame files on both synthesis paths, and the ADPCM encoders'
# and decoders' output (QV-XA, CD-XA, VAG and N64 ADPCM, through the
# library and through voral's exports).
#   scripts/samebytes.sh BUILD-A BUILD-B
set -euo pipefail
cd "$(dirname "$0")/.."
a=$(realpath "$1")
b=$(realpath "$2")
examples=$(realpath examples)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -n -r 44100 -c 2 -b 16 tones.wav synth 20 sine 220 sine 1375 tremolo 3 40 vol 0.9
sox -n -r 22050 -c 1 -b 16 mono.wav synth 8 pluck 110 pinknoise vol 0.7
sox -m tones.wav tones.wav loud.wav  # clips: saturation everywhere
sox loud.wav -r 37800 xa37.wav
sox mono.wav -r 18900 xa18.wav
# Without the LAME tag (-t): its info frame and the trim of the encoder's
# delay are not decoding, and the files stay comparable with builds from
# before the trim.
lame --quiet -t -b 128 tones.wav joint.mp3
lame --quiet -t -m m -b 64 mono.wav mono.mp3
twolame --quiet -b 192 tones.wav layer2.mp2

failed=0
same() {  # what, file or text from A, from B
  if [ -s "$2" ] && cmp -s "$2" "$3"; then
    echo "same  $1"
  else
    echo "DIFFERENT  $1" >&2
    failed=1
  fi
}

for build in "$a" "$b"; do
  mkdir -p "out.${build//\//_}"
done
run() {  # build, command...: runs in the build's own folder
  local build=$1; shift
  (cd "out.${build//\//_}" && "$@")
}
for build in "$a" "$b"; do
  for input in "$examples/example.wav" "$work/tones.wav" "$work/loud.wav" "$work/mono.wav" "$work/joint.mp3" "$work/layer2.mp2"; do
    run "$build" "$build/tunedrop" "$input" >/dev/null
  done
  for input in joint.mp3 mono.mp3 layer2.mp2; do
    for path in float fixed; do
      run "$build" "$build/bench/mp3decode_bench" "$path" "$work/$input" >"out.${build//\//_}/$input.$path.txt" || true
      run "$build" sh -c "VORAL_SYNTH=$path '$build/voral' convert '$work/$input' '$input.$path.wav'" >/dev/null
    done
  done
  for input in tones.wav loud.wav mono.wav; do
    run "$build" "$build/voral" convert -f raw -s qvxa_blk "$work/$input" "$input.qvxa" >/dev/null
  done
  for input in xa37.wav xa18.wav; do  # CD-XA's two rates
    run "$build" "$build/voral" convert -f cdxa "$work/$input" "$input.xa" >/dev/null
    run "$build" "$build/voral" convert "$input.xa" "$input.xa.wav" >/dev/null
  done
  run "$build" "$build/voral" convert -f vag "$work/mono.wav" mono.vag >/dev/null  # VAG holds one channel
  run "$build" "$build/voral" convert mono.vag mono.vag.wav >/dev/null
  # ditties from VAG, CD-XA and LUM streams (each build's own files)
  run "$build" cp mono.vag fromvag.vag
  run "$build" cp xa37.wav.xa fromxa.xa
  run "$build" "$build/voral" convert -f pcstream -s s16l_blk "$work/tones.wav" pcm16.lum >/dev/null
  run "$build" "$build/voral" convert -f psxstream "$work/mono.wav" psx.lum >/dev/null
  for input in fromvag.vag fromxa.xa pcm16.lum psx.lum; do
    run "$build" "$build/tunedrop" "$input" >/dev/null
  done
  # N64 ADPCM banks (codebooks designed per track) and their decoding
  for input in tones.wav loud.wav mono.wav; do
    run "$build" "$build/voral" convert -f n64bank -s n64_blk "$work/$input" "$input.n64.bnk" >/dev/null
    run "$build" "$build/voral" convert "$input.n64.bnk" "$input.n64.wav" >/dev/null
  done
  # The encoders' and decoders' checksums over five minutes of stereo
  run "$build" "$build/bench/adpcm_bench" | sed 's/.*(check \(.*\))/\1/' >"out.${build//\//_}/adpcm.txt"
  run "$build" "$build/bench/n64_bench" 60 | grep FNV >"out.${build//\//_}/n64.txt"
done
da="out.${a//\//_}"
db="out.${b//\//_}"
count=0
for f in "$da"/*; do
  same "$(basename "$f")" "$f" "$db/$(basename "$f")"
  count=$((count + 1))
done
[ "$count" -ge 35 ] || { echo "only $count outputs compared" >&2; failed=1; }
exit $failed
