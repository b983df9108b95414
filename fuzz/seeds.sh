#!/usr/bin/env bash
# Makes the seed files of the corpora from short sounds written by sox,
# lame, twolame and ffmpeg and by our own voral, sorted into a folder per
# harness: fuzz/seeds.sh VORAL OUT makes OUT/corpus/<harness>/. Each file
# is a few KB at most; fuzz/run.sh's merge keeps those that add coverage.
set -euo pipefail
voral=$(realpath "$1")
out=$2
mkdir -p "$out"
cd "$out"
q() { "$@" >/dev/null 2>&1; }

# a short two-tone sound, mono and stereo, at a low rate
q sox -n -r 8000 -c 1 -b 16 tone1.wav synth 0.06 sine 440 sine 1200 gain -3
q sox -n -r 11025 -c 2 -b 16 tone2.wav synth 0.05 sine 300 sine 900 gain -3
q sox tone1.wav -b 8 wave-u8.wav
q sox tone2.wav wave-s16-stereo.wav
q sox tone1.wav -e ima-adpcm wave-ima.wav
q sox tone1.wav -e ms-adpcm wave-ms.wav
q sox tone1.wav -e a-law wave-alaw.wav
q sox tone1.wav -e floating-point -b 32 wave-float.wav
q sox tone1.wav aiff-s16.aiff
q sox tone2.wav -b 8 aiff-s8.aiff
q sox tone1.wav aifc-none.aifc
q sox tone1.wav -e ima-adpcm aifc-ima.aifc 2>/dev/null || true
q ffmpeg -y -i tone1.wav -c:a pcm_s16be aifc-ffmpeg.aifc || true
q ffmpeg -y -i tone1.wav -c:a adpcm_ima_qt aifc-ima4.aiff || true
q sox -n -r 32000 -c 1 tone32.wav synth 0.5 sine 440
q sox -n -r 44100 -c 2 tone44.wav synth 0.4 sine 440 sine 660
q lame --quiet -b 32 --resample 32 tone32.wav mp3-mono.mp3
q lame --quiet -b 8 --resample 8 tone32.wav mp3-lsf.mp3
q lame --quiet -m j -b 40 tone44.wav mp3-joint.mp3
q lame --quiet -m s -b 32 --tt title --ta artist --add-id3v2 tone44.wav mp3-id3.mp3
# MPEG-2.5 at its three rates, a file of a few frames, a LAME-tagged VBR
# file and one without the tag
q sox tone32.wav -r 8000 tone8.wav
q sox tone32.wav -r 11025 -c 2 tone11.wav
q sox tone32.wav -r 12000 tone12.wav trim 0 0.2
q lame --quiet -b 8 tone8.wav mp3-25-8k.mp3
q lame --quiet -V 7 tone11.wav mp3-25-11k.mp3
q lame --quiet -b 16 tone12.wav mp3-25-12k.mp3
q sox tone44.wav -c 1 tone44short.wav trim 0 0.05
q lame --quiet -b 32 tone44short.wav mp3-short.mp3
q lame --quiet -V 9 tone32.wav mp3-vbr-lame.mp3
q lame --quiet -t -b 32 tone32.wav mp3-notag.mp3
rm -f tone8.wav tone11.wav tone12.wav tone44short.wav
q twolame --quiet -b 64 tone32.wav mp2-mono.mp2
q twolame --quiet -b 64 tone44.wav mp2-stereo.mp2
q ffmpeg -y -i tone32.wav -c:a mp2 -b:a 32k mp2-ffmpeg.mp2 || true
q ffmpeg -y -i tone44.wav -f mp3 -c:a libmp3lame -b:a 32k mp3-ffmpeg.mp3 || true
q ffmpeg -y -i tone1.wav -c:a adpcm_ima_wav wave-ffmpeg-ima.wav || true
# the wider, float and companded forms, the containers around them, and
# files whose sizes are unknown
q sox tone2.wav -b 24 wave-s24-ext.wav
q sox tone1.wav -b 32 wave-s32.wav
q sox tone1.wav -e floating-point -b 64 wave-f64.wav
q sox tone1.wav -e u-law wave-ulaw.wav
q ffmpeg -y -i tone2.wav -c:a pcm_s24le -metadata title=data wave-ffmpeg-s24-list.wav || true
q ffmpeg -y -i tone1.wav -c:a pcm_f32le wave-ffmpeg-f32.wav || true
q ffmpeg -y -i tone1.wav -c:a pcm_s16le -rf64 always wave-rf64.wav || true
q ffmpeg -y -i tone2.wav -c:a pcm_s24le -rf64 always wave-rf64-s24.wav || true
ffmpeg -v quiet -i tone1.wav -c:a pcm_s16le -f wav - >wave-pipe.wav 2>/dev/null || true
ffmpeg -v quiet -i tone2.wav -c:a pcm_f32le -f wav - >wave-pipe-f32.wav 2>/dev/null || true
q sox tone1.wav -b 24 aiff-s24.aiff
q sox tone2.wav -b 32 aiff-s32.aiff
q ffmpeg -y -i tone2.wav -c:a pcm_s16le aifc-sowt.aiff || true
q ffmpeg -y -i tone1.wav -c:a pcm_f32be aifc-fl32.aiff || true
q ffmpeg -y -i tone1.wav -c:a pcm_f64be aifc-fl64.aiff || true
q ffmpeg -y -i tone1.wav -c:a pcm_mulaw aifc-ulaw.aiff || true
q ffmpeg -y -i tone2.wav -c:a pcm_alaw aifc-alaw.aiff || true
q ffmpeg -y -i tone1.wav -c:a pcm_s24be -tag:a in24 aifc-in24.aiff || true
q ffmpeg -y -i tone1.wav -c:a pcm_s32be -tag:a in32 aifc-in32.aiff || true
q ffmpeg -y -i tone1.wav -c:a pcm_u8 aifc-raw.aiff || true

# the containers and codecs read through FFmpeg, a few KB each
ff() { q ffmpeg -nostdin -y "$@" || true; }
ff -i tone1.wav -t 0.04 -c:a flac -metadata_header_padding 0 ff-flac.flac
ff -i tone2.wav -t 0.04 -c:a flac -sample_fmt s32 -metadata_header_padding 0 ff-flac24.flac
ff -i tone1.wav -c:a libvorbis -q:a 0 ff-vorbis.ogg
ff -i tone1.wav -c:a libopus -b:a 8k ff-opus.opus
ff -i tone1.wav -c:a libopus -b:a 8k ff-opus.webm
ff -i tone1.wav -c:a aac -b:a 16k ff-aac.m4a
ff -i tone1.wav -c:a aac -b:a 16k -f adts ff-adts.aac
ff -i tone1.wav -t 0.03 -c:a alac ff-alac.m4a
ff -i tone1.wav -ar 22050 -c:a wmav2 -b:a 32k ff-wma.wma
ff -i tone1.wav -t 0.04 -c:a wavpack ff-wavpack.wv
ff -i tone1.wav -t 0.03 -c:a pcm_s16be ff-caf.caf
ff -i tone1.wav -t 0.03 -c:a pcm_s16le ff-w64.w64
ff -i tone1.wav -c:a adpcm_ima_wav ff-ima.wav
ff -i tone1.wav -c:a adpcm_ms ff-ms.wav
ff -i tone1.wav -t 0.02 -ac 6 -c:a flac -metadata_header_padding 0 ff-surround.flac

# our own writers for the formats no peer writes
v() { "$voral" convert -q "$@" >/dev/null 2>&1 || true; }
v -f vag tone1.wav vag.vag
v -f cdxa -R 18900 tone1.wav cdxa.xa
v -f cdxa -R 37800 tone2.wav cdxa-stereo.xa
for f in pcstream psxstream pcpatch psxpatch n64patch pcbank psxbank n64bank; do
  v -f $f tone1.wav $f.lum
done
v -f pcstream -s qvxa_blk tone1.wav pcstream-qvxa.lum
v -f pcstream -s vp_blk tone1.wav pcstream-vp.lum
v -f pcpatch -s vp_blk tone1.wav pcpatch-vp.lum
v -f n64patch -s n64_blk tone1.wav n64patch-n64.lum
v -f n64bank -s n64_blk tone1.wav n64bank-n64.lum
v -f aiff -s dvi_int tone1.wav aiff-dvi.aiff
rm -f tone1.wav tone2.wav tone32.wav tone44.wav

# raw sample data in every representation the raw writer exports, for the
# raw and codec harnesses
for s in s8_int s8_blk u8_int s16b_int s16b_blk s16l_int s16l_blk qvxa_blk cdxa vag_blk dvi_int vp_blk; do
  v -f raw -s $s aiff-s16.aiff raw-$s.raw
done
v -f raw -s vag_blk wave-s16-stereo.wav raw2-vag_blk.raw
v -f raw -s dvi_int wave-s16-stereo.wav raw2-dvi_int.raw

# the seeds of each harness; a prefix of control bytes where the harness
# takes its choices from the first bytes
python3 - <<'PYTHON'
import glob, os, struct
reps = {'s16l_int': 0, 's16b_int': 1, 's8_int': 2, 'qvxa_int': 3, 'vp_blk': 4, 'vag_blk': 5, 'n64_blk': 6,
        's16b_blk': 7, 's16l_blk': 8, 's8_blk': 9, 'qvxa_blk': 10, 'u8_int': 11, 'cdxa': 12, 'dvi_int': 13}
def put(harness, name, data):
    os.makedirs(f'corpus/{harness}', exist_ok=True)
    open(f'corpus/{harness}/{name}', 'wb').write(data)
files = {f: open(f, 'rb').read() for f in sorted(glob.glob('*.*'))}
for f, data in files.items():
    if f.startswith('raw'):
        continue
    put('identify', f, data)
    put('tunedrop', f, data)
    for prefix, harness in (('wave', 'wave'), ('aif', 'aiff'), ('mp', 'mpegfile'), ('vag', 'vag'), ('psx', 'vag'),
                            ('cdxa', 'cdxa'), ('aif', 'n64hybrid'), ('n64', 'n64hybrid'), ('ff-', 'ffmpeg')):
        if f.startswith(prefix):
            put(harness, f, data)
    for word in ('stream', 'patch', 'bank'):
        if word in f:
            put(word + 'es' if word == 'patch' else word + 's', f, data)
            put('stored', f, data)
    # the window reader: the window size less one (two bytes; the sizes
    # taken in turn), 0 (the file is identified) and a byte the raw files
    # use, then the file
    if f.startswith(('wave', 'aif', 'mp', 'vag', 'cdxa', 'pcstream', 'psxstream')):
        window = (1, 7, 4096)[sum(data) % 3]
        put('windows', f'{window}-{f}', struct.pack('>H', window - 1) + bytes([0, 0]) + data)
    if f.startswith('mp') and 'id3' not in f:
        for control in (0, 1, 2, 3):
            put('mpegdecoder', f'{control}-{f}', bytes([control]) + data)
# N64/AIFF hybrids: an N64b chunk, a chunk to pass over, and an AIFF file
# in an NATb chunk
def chunk(fourcc, body):
    return fourcc + struct.pack('>I', len(body)) + body
n64b = chunk(b'N64b', struct.pack('>II', 0, 0x12345678) + b'\xee' * 32)
for f in ('aiff-s16.aiff', 'aiff-dvi.aiff', 'aifc-none.aifc'):
    hybrid = n64b + chunk(b'XTRa', b'U' * 37) + chunk(b'NATb', files[f])
    put('n64hybrid', 'hybrid-' + f, hybrid)
    put('identify', 'hybrid-' + f, hybrid)
# raw: representation, channels, rate, then the data
codecs = [reps[r] for r in ('qvxa_int', 'qvxa_blk', 'cdxa', 'vag_blk', 'dvi_int', 'vp_blk', 'n64_blk')]
for f, data in files.items():
    if not f.startswith('raw'):
        continue
    rep = f.split('-', 1)[1].split('.')[0]
    channels = 2 if f.startswith('raw2') else 1
    put('raw', f, bytes([reps[rep], channels, 16]) + data)
    if reps[rep] not in codecs:
        put('windows', f'7-{f}', struct.pack('>H', 6) + bytes([reps[rep] + 1, channels]) + data)
    if reps[rep] in codecs:
        put('codecs', f, bytes([codecs.index(reps[rep]) | (channels - 1) << 4, 0, 128]) + data)
# write then read: module, representation, counts, rate, reverb,
# envelope, loop, then samples
pcm = files['raw-s16l_int.raw']
for i in range(16):
    put('writeread', f'seed{i}', bytes([i, i // 3, 0x11 * (i % 3), i % 7, 40, i % 4, 0x53 if i % 2 else 0, 200]) + pcm[:600])
PYTHON
rm -f ./*.*

# manifests of voral build: one written by extract, one by hand
manifestseed() {
  local folder=manifest-$1
  mkdir -p "$folder"
  sox -n -r 8000 -c 1 -b 16 "$folder/a.wav" synth 0.03 sine 440 >/dev/null 2>&1
  cat > "$folder/manifest.json"
  mkdir -p corpus/manifest
  cp "$folder/manifest.json" "corpus/manifest/$1.json"
}
manifestseed hand <<'JSON' || true
{"version": 1, "format": "n64bank", "elements": [{"element": 0, "timbres": [{"wave": "a.wav",
 "samplerep": "n64_blk", "loop": {"start": 1, "end": 100}, "envelope": [[0, 0], [5, 127]], "param7": 61}]},
 {"element": 1, "empty": true}, {"element": 2, "timbres": [{"wave": "a.wav", "channels": 1}]}]}
JSON
if "$voral" build -q manifest-hand manifest.bnk >/dev/null 2>&1 &&
   "$voral" extract -q manifest.bnk manifest-extracted >/dev/null 2>&1; then
  cp manifest-extracted/manifest.json corpus/manifest/extracted.json
fi
rm -rf manifest-* manifest.bnk
