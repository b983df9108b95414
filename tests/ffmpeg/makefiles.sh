#!/usr/bin/env bash
# Writes the files the FFmpeg module's tests read, every one made by
# ffmpeg from tones of its own, and beside each FILE the samples the
# ffmpeg command line decodes from it, FILE.ref.wav (16-bit, mixed down to
# two channels where there are more): tests/ffmpeg/makefiles.sh OUTDIR.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
f() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

f -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t+1):s=44100:d=1.3" -c:a pcm_s16le stereo.wav
f -f lavfi -i "aevalsrc=0.45*sin(2*PI*500*t)|0.45*sin(2*PI*900*t):s=48000:d=0.8" -c:a pcm_s24le stereo24.wav
f -f lavfi -i "aevalsrc=0.5*sin(2*PI*350*t):s=22050:d=0.9" -c:a pcm_s16le mono.wav
f -f lavfi -i "aevalsrc=0.3*sin(2*PI*300*t)|0.3*sin(2*PI*400*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*60*t)|0.3*sin(2*PI*700*t)|0.3*sin(2*PI*800*t):c=5.1:s=48000:d=0.7" \
  -c:a pcm_s16le surround.wav

f -i stereo.wav -c:a flac flac16.flac
f -i stereo24.wav -c:a flac flac24.flac
f -i stereo.wav -c:a libvorbis vorbis.ogg
f -i mono.wav -c:a libvorbis vorbismono.oga
f -i stereo.wav -c:a libopus opus.opus
f -i stereo.wav -c:a libopus opus.webm
f -i stereo.wav -c:a aac aac.m4a
f -i stereo.wav -c:a aac -f adts aac.aac
f -i stereo.wav -c:a alac alac.m4a
f -i stereo.wav -c:a wmav2 wma.wma
f -i stereo.wav -c:a wavpack wavpack.wv
f -i stereo.wav -c:a pcm_s16be caf.caf
f -i stereo.wav -c:a pcm_s16le w64.w64
f -i stereo.wav -c:a adpcm_ima_wav ima.wav
f -i stereo.wav -c:a adpcm_ms msadpcm.wav
f -i surround.wav -c:a flac surround.flac
# files of the native modules, which must never load FFmpeg's libraries
f -i stereo.wav -c:a pcm_s16be stereo.aiff
f -i stereo.wav -c:a libmp3lame -b:a 128k lame.mp3
cp surround.wav surround51.wav

# A FLAC whose header claims 2^36 - 1 samples: the decode must neither
# trust nor allocate for it.
cp flac16.flac claimslong.flac
python3 - claimslong.flac <<'PYTHON'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
# STREAMINFO follows "fLaC" and its block header; the total count is the
# low 4 bits of byte 13 and bytes 14..17 of its body
body = 8
data[body + 13] |= 0x0F
data[body + 14:body + 18] = b'\xff\xff\xff\xff'
open(path, 'wb').write(bytes(data))
PYTHON

for file in flac16.flac flac24.flac vorbis.ogg vorbismono.oga opus.opus opus.webm aac.m4a aac.aac alac.m4a \
            wma.wma wavpack.wv caf.caf w64.w64 ima.wav msadpcm.wav surround.flac surround51.wav claimslong.flac; do
  mix=()
  case $file in surround*) mix=(-ac 2) ;; esac
  f -i "$file" -c:a pcm_s16le "${mix[@]}" -bitexact -map_metadata -1 "$file.ref.wav"
done

# damaged and odd files: an MP4 cut before its index, a video without sound
head -c 3000 aac.m4a >cut.m4a
f -f lavfi -i "color=c=black:s=16x16:d=0.2" -c:v ffv1 video.mkv
# stereo.wav stays: a file of the Wave module
rm stereo24.wav mono.wav surround.wav
touch complete
