#!/usr/bin/env python3
"""Mutated-file sweep of tunedrop and voral.

Makes base files of every format the library reads (with sox, lame,
twolame and ffmpeg, and with voral's own writers; FLAC, Ogg, MP4,
Matroska, WMA and WavPack for the FFmpeg module), derives mutated files
from them (truncated, bit-flipped, header fields set to extremes, chunks
duplicated, reordered, removed or inflated, blocks spliced) and runs each
through `voral info`, `voral convert` (to Wave) and `tunedrop`.

Every program runs twice: the ASan+UBSan build finds memory and undefined
behaviour faults (its time and memory are inflated by the sanitizers and
not judged, beyond a hang limit), the release build is judged for time
and peak memory. A run passes when:
  - it ends with status 0 or the failure status (voral 1, tunedrop 255),
    the same in both builds;
  - on failure a message names the file (voral: on standard error;
    tunedrop: its console text on standard output);
  - the sanitizers report nothing;
  - its folder holds afterwards exactly the earlier output file put there
    before the run, unchanged after a failure and replaced by a file of the
    right kind after a success;
  - the release run takes at most --max-seconds of processor time and
    --max-mb of peak resident memory.

File i of a sweep depends only on the seed and i, so `--only i` repeats
one case. Failing cases are copied to OUT/failures with a note of the
commands that fail.

With --same-as BUILD, tunedrop of an earlier build must also give the same
status and the same ditty bytes as the release build's, case by case.

usage: mutsweep.py --asan build/asan --release build/rel [--count N]
                   [--seed S] [--jobs J] [--out DIR] [--only I] [--same-as BUILD]
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

VORAL_FAILED = 1
TUNEDROP_FAILED = 255
EARLIER = b"an earlier output file\n"

# The sanitizers' findings get statuses of their own; a hard RSS limit
# keeps a runaway allocation from taking the shared machine's memory.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "exitcode=86:detect_leaks=1:hard_rss_limit_mb=2048:allocator_may_return_null=1",
    "UBSAN_OPTIONS": "exitcode=87:print_stacktrace=1:halt_on_error=1",
}
SANITIZER_STATUSES = (86, 87)
SANITIZER_MARKS = ("Sanitizer", "runtime error:", "LeakSanitizer")


# ----------------------------------------------------------------------------
# Base files


def run_checked(cmd, cwd=None):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd), r.stdout.decode(errors="replace")[-300:]))


def layer1_stream(rng, frames=24, bitrate_index=8, sampling_index=1, mode=0):
    """Layer I frames with random but well-formed allocations, scale
    factors and samples (no tool here encodes layer I)."""
    bitrates = [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448]
    rates = [44100, 48000, 32000]
    out = bytearray()
    channels = 1 if mode == 3 else 2
    for f in range(frames):
        length = (12 * bitrates[bitrate_index] * 1000 // rates[sampling_index]) * 4
        bits = []

        def put(value, n):
            for k in range(n - 1, -1, -1):
                bits.append((value >> k) & 1)

        put(0xFFF, 12)
        put(1, 1)  # MPEG-1
        put(3, 2)  # layer I
        put(1, 1)  # no CRC
        put(bitrate_index, 4)
        put(sampling_index, 2)
        put(0, 1)  # padding
        put(0, 1)
        put(mode, 2)
        put(0, 2)
        put(0, 4)
        allocation = [[rng.randrange(0, 15) if sb < 20 else 0 for sb in range(32)] for _ in range(channels)]
        for sb in range(32):
            for ch in range(channels):
                put(allocation[ch][sb], 4)
        for sb in range(32):
            for ch in range(channels):
                if allocation[ch][sb]:
                    put(rng.randrange(8, 40), 6)
        for _ in range(12):
            for sb in range(32):
                for ch in range(channels):
                    a = allocation[ch][sb]
                    if a:
                        put(rng.getrandbits(a + 1), a + 1)
        bits = bits[: length * 8]
        bits += [0] * (length * 8 - len(bits))
        for i in range(0, len(bits), 8):
            out.append(int("".join(map(str, bits[i : i + 8])), 2))
    return bytes(out)


def chunk_be(ident, body):
    return ident + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


# Raw representations the raw module reads: name, channels, rate.
RAW_READS = [("s8_int", 2, 11025), ("s8_blk", 2, 8000), ("u8_int", 1, 8000), ("s16b_int", 2, 22050),
             ("s16b_blk", 2, 16000), ("s16l_int", 1, 11025), ("s16l_blk", 2, 22050)]


def make_bases(folder, voral):
    """Returns a list of (name, family, path, rawoptions) and a list of
    recipes that could not be made."""
    bases, missing = [], []
    mono = os.path.join(folder, "src_mono.wav")
    stereo = os.path.join(folder, "src_stereo.wav")
    speech = os.path.join(folder, "src_8k.wav")
    loud = os.path.join(folder, "src_44k.wav")
    xa = os.path.join(folder, "src_xa.wav")
    run_checked(["sox", "-R", "-n", "-r", "11025", "-c", "1", "-b", "16", mono, "synth", "0.3", "sine", "440", "vol", "0.5"])
    run_checked(["sox", "-R", "-n", "-r", "22050", "-c", "2", "-b", "16", stereo, "synth", "0.25", "sine", "300",
                 "sine", "500", "vol", "0.5"])
    run_checked(["sox", "-R", "-n", "-r", "8000", "-c", "1", "-b", "16", speech, "synth", "0.3", "pinknoise", "vol", "0.3"])
    run_checked(["sox", "-R", "-n", "-r", "18900", "-c", "2", "-b", "16", xa, "synth", "0.3", "sine", "700", "vol", "0.5"])
    run_checked(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", loud, "synth", "0.4", "sine", "440",
                 "whitenoise", "vol", "0.3"])

    def add(name, family, cmd, ext, raw=None):
        path = os.path.join(folder, name + "." + ext)
        try:
            if callable(cmd):
                cmd(path)
            else:
                run_checked([c if c != "OUT" else path for c in cmd])
            if os.path.getsize(path) == 0:
                raise RuntimeError("empty file")
            bases.append((name, family, path, raw))
        except (RuntimeError, OSError) as e:
            missing.append("%s: %s" % (name, str(e).strip()[:200]))

    sox = lambda *a: ["sox", "-R"] + list(a)
    ff = lambda src, *a: ["ffmpeg", "-loglevel", "error", "-y", "-i", src] + list(a) + ["OUT"]
    # Wave
    add("wav_u8", "wave", sox(mono, "-b", "8", "-e", "unsigned", "OUT"), "wav")
    add("wav_s16", "wave", sox(stereo, "OUT"), "wav")
    add("wav_s24", "wave", sox(mono, "-b", "24", "OUT"), "wav")
    add("wav_s32", "wave", sox(mono, "-b", "32", "OUT"), "wav")
    add("wav_f32", "wave", sox(stereo, "-e", "floating-point", "-b", "32", "OUT"), "wav")
    add("wav_ima", "wave", sox(mono, "-e", "ima-adpcm", "OUT"), "wav")
    add("wav_msadpcm", "wave", sox(mono, "-e", "ms-adpcm", "OUT"), "wav")
    add("wav_ext", "wave", sox(stereo, "-c", "4", "OUT", "remix", "1", "2", "1", "2"), "wav")
    add("wav_list", "wave", ff(stereo, "-metadata", "title=sweep"), "wav")
    add("wav_s32_ff", "wave", ff(stereo, "-c:a", "pcm_s32le"), "wav")
    add("wav_f64", "wave", sox(mono, "-e", "floating-point", "-b", "64", "OUT"), "wav")
    add("wav_ulaw", "wave", sox(mono, "-e", "u-law", "OUT"), "wav")
    add("wav_alaw", "wave", ff(stereo, "-c:a", "pcm_alaw"), "wav")
    add("wav_rf64", "wave", ff(stereo, "-c:a", "pcm_s16le", "-rf64", "always"), "wav")
    add("wav_rf64_s24", "wave", ff(mono, "-c:a", "pcm_s24le", "-rf64", "always"), "wav")

    def write_pipe(codec):
        def write(path):
            with open(path, "wb") as f:
                subprocess.run(["ffmpeg", "-loglevel", "error", "-i", stereo, "-c:a", codec, "-f", "wav", "-"],
                               stdout=f, check=True)

        return write

    add("wav_pipe", "wave", write_pipe("pcm_s16le"), "wav")
    add("wav_pipe_f32", "wave", write_pipe("pcm_f32le"), "wav")
    add("wav_voral_u8", "wave", [voral, "convert", "-q", "-f", "wave", "-s", "u8_int", stereo, "OUT"], "wav")
    # AIFF and AIFC
    add("aiff_s16", "aiff", sox(stereo, "OUT"), "aiff")
    add("aiff_s8", "aiff", sox(mono, "-b", "8", "OUT"), "aiff")
    add("aifc_none", "aiff", sox(mono, "-t", "aifc", "OUT"), "aifc")
    add("aifc_sowt", "aiff", ff(stereo, "-c:a", "pcm_s16le", "-f", "aiff"), "aifc")
    add("aifc_fl32", "aiff", ff(mono, "-c:a", "pcm_f32be", "-f", "aiff"), "aifc")
    add("aiff_s24", "aiff", sox(stereo, "-b", "24", "OUT"), "aiff")
    add("aiff_s32", "aiff", ff(mono, "-c:a", "pcm_s32be"), "aiff")
    add("aifc_fl64", "aiff", ff(stereo, "-c:a", "pcm_f64be", "-f", "aiff"), "aifc")
    add("aifc_ulaw", "aiff", ff(mono, "-c:a", "pcm_mulaw", "-f", "aiff"), "aifc")
    add("aifc_alaw", "aiff", ff(stereo, "-c:a", "pcm_alaw", "-f", "aiff"), "aifc")
    add("aifc_in24", "aiff", ff(mono, "-c:a", "pcm_s24be", "-tag:a", "in24", "-f", "aiff"), "aifc")
    add("aifc_raw", "aiff", ff(mono, "-c:a", "pcm_u8", "-f", "aiff"), "aifc")
    add("aifc_ima4", "aiff", ff(mono, "-c:a", "adpcm_ima_qt", "-f", "aiff"), "aifc")
    add("aifc_dvi", "aiff", [voral, "convert", "-q", "-f", "aiff", "-s", "dvi_int", stereo, "OUT"], "aifc")
    add("aiff_voral_s8", "aiff", [voral, "convert", "-q", "-f", "aiff", "-s", "s8_int", mono, "OUT"], "aiff")
    # MPEG
    lame = lambda *a: ["lame", "--quiet"] + list(a) + ["OUT"]
    add("mp3_cbr", "mpeg", lame("-b", "64", loud), "mp3")
    add("mp3_vbr", "mpeg", lame("-V", "6", loud), "mp3")
    add("mp3_crc", "mpeg", lame("-p", "-b", "96", loud), "mp3")
    add("mp3_mono", "mpeg", lame("-m", "m", "-b", "32", mono), "mp3")
    add("mp3_free", "mpeg", lame("--freeformat", "-b", "200", loud), "mp3")
    add("mp3_lsf", "mpeg", lame("--resample", "22.05", "-b", "32", loud), "mp3")
    add("mp3_25", "mpeg", lame("--resample", "8", "-b", "16", mono), "mp3")
    add("mp3_25_11", "mpeg", lame("--resample", "11.025", "-V", "6", stereo), "mp3")
    add("mp3_25_12", "mpeg", lame("--resample", "12", "-b", "24", mono), "mp3")
    add("mp3_notag", "mpeg", lame("-t", "-b", "64", loud), "mp3")

    def write_short(path):
        short = path + ".wav"
        run_checked(["sox", "-R", loud, short, "trim", "0", "0.05"])
        run_checked(["lame", "--quiet", "-b", "64", short, path])
        os.remove(short)

    add("mp3_short", "mpeg", write_short, "mp3")
    twolame = lambda *a: ["twolame", "--quiet"] + list(a) + ["OUT"]
    add("mp2_stereo", "mpeg", twolame("-b", "128", loud), "mp2")
    add("mp2_crc", "mpeg", twolame("-p", "-b", "96", loud), "mp2")
    add("mp2_free", "mpeg", twolame("--freeformat", "-b", "200", loud), "mp2")
    add("mp2_lsf", "mpeg", ff(stereo, "-c:a", "mp2", "-b:a", "64k", "-ar", "24000", "-f", "mp2"), "mp2")
    add("mp2_mono", "mpeg", ff(mono, "-c:a", "mp2", "-b:a", "48k", "-ar", "32000", "-ac", "1", "-f", "mp2"), "mp2")
    layer1_rng = random.Random(1)

    def write_layer1(mode, bitrate_index, sampling_index):
        def write(path):
            with open(path, "wb") as f:
                f.write(layer1_stream(layer1_rng, 20, bitrate_index, sampling_index, mode))

        return write

    add("mp1_stereo", "mpeg", write_layer1(0, 12, 0), "mp1")
    add("mp1_mono", "mpeg", write_layer1(3, 6, 2), "mp1")
    # the containers read through FFmpeg (where the build has it)
    add("flac", "ffmpeg", ff(stereo, "-c:a", "flac"), "flac")
    add("flac_surround", "ffmpeg", ff(stereo, "-ac", "6", "-c:a", "flac"), "flac")
    add("ogg_vorbis", "ffmpeg", ff(stereo, "-c:a", "libvorbis"), "ogg")
    add("ogg_opus", "ffmpeg", ff(stereo, "-c:a", "libopus", "-b:a", "32k"), "opus")
    add("mp4_aac", "ffmpeg", ff(stereo, "-c:a", "aac", "-b:a", "48k"), "m4a")
    add("mp4_alac", "ffmpeg", ff(mono, "-c:a", "alac"), "m4a")
    add("adts_aac", "ffmpeg", ff(mono, "-c:a", "aac", "-b:a", "32k", "-f", "adts"), "aac")
    add("webm_opus", "ffmpeg", ff(stereo, "-c:a", "libopus", "-b:a", "32k"), "webm")
    add("mkv_flac", "ffmpeg", ff(mono, "-c:a", "flac"), "mka")
    add("wma", "ffmpeg", ff(stereo, "-c:a", "wmav2", "-b:a", "64k"), "wma")
    add("wavpack", "ffmpeg", ff(mono, "-c:a", "wavpack"), "wv")
    # VAG, CD-XA and raw
    conv = lambda fmt, rep, *src: [voral, "convert", "-q", "-f", fmt] + (["-s", rep] if rep else []) + list(src) + ["OUT"]
    add("vag", "vag", conv("vag", "", mono), "vag")
    add("cdxa", "cdxa", conv("cdxa", "", xa), "xa")
    for rep, channels, rate in RAW_READS:
        add("raw_" + rep, "raw", conv("raw", rep, stereo if channels == 2 else mono), "raw", (rep, channels, rate))
    # LUM streams
    for rep in ("s8_blk", "s16l_blk", "qvxa_blk", "vp_blk"):
        add("pcstream_" + rep, "stream", conv("pcstream", rep, speech if rep == "vp_blk" else stereo), "asf")
    add("pcstream_mono", "stream", conv("pcstream", "qvxa_blk", mono), "asf")
    add("psxstream", "stream", conv("psxstream", "vag_blk", stereo), "asf")
    add("telmapsstream", "stream", conv("telmapsstream", "vag_blk", mono), "asf")
    add("marlvagstream", "stream", conv("marlvagstream", "vag_blk", mono), "asf")
    # patches and banks
    platforms = [("pc", ("s8_blk", "s16l_blk", "qvxa_blk", "vp_blk")), ("psx", ("vag_blk",)),
                 ("n64", ("s16b_blk", "n64_blk", "vp_blk")), ("mac", ("s8_blk", "s16b_blk", "qvxa_blk", "vp_blk", "vag_blk"))]
    for platform, reps in platforms:
        for rep in reps:
            src = speech if rep == "vp_blk" else mono
            add("%spatch_%s" % (platform, rep), "patch", conv(platform + "patch", rep, src), "pat")
            add("%sbank_%s" % (platform, rep), "bank", conv(platform + "bank", rep, src, speech), "bnk")

    # the N64/AIFF hybrid: an "N64b" chunk, then the AIFF file in "NATb"
    def write_hybrid(path):
        aiff = path + ".aif"
        run_checked([voral, "convert", "-q", "-f", "aiff", "-s", "s16b_int", stereo, aiff])
        with open(aiff, "rb") as f:
            embedded = f.read()
        os.remove(aiff)
        n64b = struct.pack(">II", 0, 0x12345678) + b"\xee" * 32
        with open(path, "wb") as f:
            f.write(chunk_be(b"N64b", n64b) + chunk_be(b"XTRa", b"\x55" * 12) + chunk_be(b"NATb", embedded))

    add("n64hybrid", "hybrid", write_hybrid, "n64")
    return bases, missing


# ----------------------------------------------------------------------------
# Mutations


def chunk_chains(b):
    """The best reading of b as a chain of chunks (4-byte ID, 4-byte size):
    a list of (start, end, sizefield, endian, sizeincludesheader)."""
    best = []
    for start in (0, 12):
        for endian in ("<", ">"):
            for incl in (0, 8):
                chain, pos = [], start
                while pos + 8 <= len(b):
                    ident = b[pos : pos + 4]
                    if not all(32 <= c < 127 for c in ident):
                        break
                    size = struct.unpack(endian + "I", b[pos + 4 : pos + 8])[0]
                    end = pos + (size if incl else 8 + size + (size & 1))
                    if end <= pos or end > len(b) + 1:
                        break
                    chain.append((pos, min(end, len(b)), pos + 4, endian, incl))
                    pos = end
                if len(chain) > len(best):
                    best = chain
    return best if len(best) >= 2 else []


def mpeg_frames(b):
    """Frame-like segments from the positions of MPEG sync words."""
    starts, i = [], 0
    while i + 1 < len(b):
        if b[i] == 0xFF and (b[i + 1] & 0xE0) == 0xE0:
            starts.append(i)
            i += 48
        else:
            i += 1
    return [(s, e, None, ">", 0) for s, e in zip(starts, starts[1:] + [len(b)])]


def segments(b, family):
    if family == "mpeg":
        return mpeg_frames(b)
    if family == "cdxa" and len(b) >= 2 * 2336:
        return [(s, min(s + 2336, len(b)), None, "<", 0) for s in range(0, len(b), 2336)]
    return chunk_chains(b)


EXTREMES = {
    1: [0, 1, 0x7F, 0x80, 0xFF],
    2: [0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE],
    4: [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFF00, 0x10000, 0x00FFFFFF],
}


def blocks(b, rng):
    """Random byte ranges when the file has no chunk structure."""
    out = []
    for _ in range(4):
        start = rng.randrange(0, max(1, len(b)))
        out.append((start, min(len(b), start + rng.choice([4, 16, 64, 256, 2048])), None, "<", 0))
    return out


def mutate(b, family, rng, other):
    b = bytearray(b)
    segs = segments(bytes(b), family)
    kind = rng.choice(["truncate", "truncate", "bitflip", "bitflip", "byteset", "field", "field", "field",
                       "dup", "remove", "swap", "inflate", "inflate", "splice", "insert"])
    if kind in ("dup", "remove", "swap", "inflate") and not segs:
        segs = blocks(b, rng)
    if kind == "truncate":
        # the header region often, anywhere else sometimes
        cut = rng.randrange(0, min(len(b), 96)) if rng.random() < 0.5 else rng.randrange(0, len(b))
        del b[cut:]
        return b, "truncate@%d" % cut
    if kind == "bitflip":
        n = rng.choice([1, 1, 2, 4, 8])
        places = []
        for _ in range(n):
            at = rng.randrange(0, min(len(b), 128)) if rng.random() < 0.6 else rng.randrange(0, len(b))
            bit = rng.randrange(8)
            b[at] ^= 1 << bit
            places.append("%d.%d" % (at, bit))
        return b, "bitflip@" + ",".join(places)
    if kind == "byteset":
        at = rng.randrange(0, min(len(b), 256))
        b[at] = rng.choice([0, 1, 0x7F, 0x80, 0xFE, 0xFF, rng.randrange(256)])
        return b, "byteset@%d=%d" % (at, b[at])
    if kind == "field":
        width = rng.choice([1, 2, 4, 4])
        endian = rng.choice("<>")
        if segs and rng.random() < 0.6:
            s = rng.choice(segs)
            if s[2] is not None and rng.random() < 0.4:
                at, width, endian = s[2], 4, s[3]
            else:
                at = s[0] + rng.randrange(0, 24)
        else:
            at = rng.randrange(0, 64)
        at = min(at, max(0, len(b) - width))
        value = rng.choice(EXTREMES[width] + [-2 & ((1 << (8 * width)) - 1), rng.getrandbits(8 * width)])
        fmt = endian + {1: "B", 2: "H", 4: "I"}[width]
        b[at : at + width] = struct.pack(fmt, value)[: len(b) - at]
        return b, "field@%d:%d%s=0x%x" % (at, width, endian, value)
    if kind == "dup":
        s = rng.choice(segs)
        piece = b[s[0] : s[1]]
        at = rng.choice([s[1], s[0], segs[-1][1]])
        b[at:at] = piece
        return b, "dup[%d:%d]@%d" % (s[0], s[1], at)
    if kind == "remove":
        s = rng.choice(segs)
        del b[s[0] : s[1]]
        return b, "remove[%d:%d]" % (s[0], s[1])
    if kind == "swap":
        if len(segs) < 2:
            segs = blocks(b, rng)
        i, j = sorted(rng.sample(range(len(segs)), 2))
        a, c = segs[i], segs[j]
        if a[1] > c[0]:
            return b, "swap(overlap)"
        b[a[0] : c[1]] = b[c[0] : c[1]] + b[a[1] : c[0]] + b[a[0] : a[1]]
        return b, "swap[%d:%d][%d:%d]" % (a[0], a[1], c[0], c[1])
    if kind == "inflate":
        s = rng.choice(segs)
        field = s[2] if s[2] is not None else s[0] + 4
        if field + 4 > len(b):
            return b, "inflate(none)"
        old = struct.unpack(s[3] + "I", bytes(b[field : field + 4]))[0]
        new = rng.choice([old + 1, old + 2, old - 1 if old else 0, old * 2, old + 0x10000, 0x7FFFFFFF,
                          0xFFFFFFFF, 0x80000000, old + len(b)]) & 0xFFFFFFFF
        b[field : field + 4] = struct.pack(s[3] + "I", new)
        return b, "inflate@%d:%d->%d" % (field, old, new)
    if kind == "splice":
        start = rng.randrange(0, max(1, len(other)))
        piece = other[start : start + rng.choice([16, 64, 512, 4096])]
        at = rng.randrange(0, len(b) + 1)
        b[at : at + len(piece)] = piece
        return b, "splice%d@%d" % (len(piece), at)
    n = rng.choice([1, 3, 8, 100, 1000])
    at = rng.randrange(0, len(b) + 1)
    b[at:at] = bytes(rng.getrandbits(8) for _ in range(n))
    return b, "insert%d@%d" % (n, at)


def make_case(bases, seed, index):
    """The bytes of case `index`: its base, what was done, the bytes."""
    rng = random.Random("%s:%d" % (seed, index))
    name, family, path, raw = bases[index % len(bases)]
    with open(path, "rb") as f:
        data = f.read()
    other = bases[rng.randrange(len(bases))][2]
    with open(other, "rb") as f:
        otherdata = f.read()
    steps = []
    for _ in range(rng.choice([1, 1, 1, 1, 1, 1, 2, 2, 3])):
        if not data:
            break
        data, what = mutate(data, family, rng, otherdata)
        steps.append(what)
    return name, family, raw, bytes(data), " ".join(steps)


# ----------------------------------------------------------------------------
# Running


# A process started from Python inherits Python's peak resident memory
# (the kernel keeps the high-water mark across exec), so the peak is taken
# by GNU time, which starts the program from a process of its own small
# size. Without it the figure is only an upper bound.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_measured(cmd, cwd, env, timeout):
    """Runs cmd; returns status, output texts, wall and processor seconds
    and the program's peak resident memory in MB."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(prefix="mutsweep-rss-") as peak:
        if GNU_TIME:
            cmd = [GNU_TIME, "-q", "-f", "%M", "-o", peak.name] + cmd
        begin = time.monotonic()
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                             start_new_session=True)
        timedout = []

        def kill():
            timedout.append(True)
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout, kill)
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        wall = time.monotonic() - begin
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        rss = usage.ru_maxrss / 1024.0
        if GNU_TIME:
            try:
                rss = int(open(peak.name).read().split()[-1]) / 1024.0
            except (ValueError, IndexError):
                pass  # killed before time could say
        return {
            "status": p.returncode if p.returncode >= 0 else 128 - p.returncode,
            "stdout": out.read().decode(errors="replace"),
            "stderr": err.read().decode(errors="replace"),
            "wall": wall,
            "cpu": usage.ru_utime + usage.ru_stime,
            "rss": rss,
            "timedout": bool(timedout),
        }


def folder_after(folder, outname):
    """Problems with what a run left in its output folder."""
    names = sorted(os.listdir(folder))
    if names != [outname]:
        return ["folder holds %s" % names]
    return []


def check_output(problems, folder, outname, status, magic):
    problems += folder_after(folder, outname)
    path = os.path.join(folder, outname)
    if not os.path.exists(path):
        return
    with open(path, "rb") as f:
        content = f.read()
    if status == 0 and not content.startswith(magic):
        problems.append("success left no new %s file" % magic.decode())
    if status != 0 and content != EARLIER:
        problems.append("earlier output damaged")


def run_case(args, bases, index):
    name, family, raw, data, steps = make_case(bases, args.seed, index)
    ext = os.path.splitext(bases[index % len(bases)][2])[1]
    work = tempfile.mkdtemp(prefix="mutsweep-", dir=args.tmp)
    try:
        infolder = os.path.join(work, "in")
        os.mkdir(infolder)
        source = os.path.join(infolder, "%s-%d%s" % (name, index, ext))
        with open(source, "wb") as f:
            f.write(data)
        stem = os.path.splitext(os.path.basename(source))[0]
        commands = {
            "info": lambda voral, tunedrop, out: [voral, "info", source],
            "convert": lambda voral, tunedrop, out: [voral, "convert", "-q"]
            + (["-t", raw[0], "-c", str(raw[1]), "-r", str(raw[2])] if raw else [])
            + [source, os.path.join(out, "out.wav")],
            "tunedrop": lambda voral, tunedrop, out: [tunedrop, source],
        }
        outputs = {"info": None, "convert": ("out.wav", b"RIFF"), "tunedrop": (stem + ".asf", b"SCHl")}
        result = {"index": index, "base": name, "family": family, "steps": steps, "size": len(data), "runs": {},
                  "problems": [], "source": source, "commands": {}}
        env = dict(os.environ)
        env["WINEPREFIX"] = os.path.join(work, "noprefix")  # no game installation: ditties land in the folder
        env["LC_ALL"] = "C"
        asanenv = dict(env, **SANITIZER_ENV)
        for what, make in commands.items():
            statuses = []
            builds = (("asan", asanenv), ("release", env))
            for build, folder_env in builds[1:] if args.release_only else builds:
                limit = args.hang_seconds
                voral = os.path.join(getattr(args, build), "voral")
                tunedrop = os.path.join(getattr(args, build), "tunedrop")
                out = os.path.join(work, "out-" + what + "-" + build)
                os.mkdir(out)
                output = outputs[what]
                if output:
                    with open(os.path.join(out, output[0]), "wb") as f:
                        f.write(EARLIER)
                cmd = make(voral, tunedrop, out)
                r = run_measured(cmd, out, folder_env, limit)
                result["commands"][what + "-" + build] = " ".join(cmd)
                problems = []
                failed = TUNEDROP_FAILED if what == "tunedrop" else VORAL_FAILED
                text = r["stdout"] if what == "tunedrop" else r["stderr"]
                if r["timedout"]:
                    problems.append("hung (killed after %g s)" % limit)
                elif r["status"] not in (0, failed):
                    problems.append("status %d" % r["status"])
                if any(m in r["stderr"] for m in SANITIZER_MARKS) or r["status"] in SANITIZER_STATUSES:
                    problems.append("sanitizer report")
                if r["status"] == failed and source not in text and (what != "convert" or "out.wav" not in text):
                    problems.append("failure message does not name the file")
                if what == "tunedrop" and r["status"] == 0 and "Done." not in r["stdout"]:
                    problems.append("success without Done.")
                # A sound read a window at a time while its ditty is written
                # fails after "Writing": check_output has made sure that
                # nothing of the ditty is left.
                writing = r["stdout"].find("Writing ")
                if what == "tunedrop" and r["status"] == failed and writing >= 0 and \
                        "\nRead failed: " in r["stdout"][writing:]:
                    result["readfailedwriting"] = result.get("readfailedwriting", 0) + 1
                if what == "info" and r["status"] == 0 and source not in r["stdout"]:
                    problems.append("info succeeded without describing the file")
                if output:
                    check_output(problems, out, output[0], r["status"], output[1])
                if build == "release" and r["cpu"] > args.max_seconds:
                    problems.append("release run took %.2f s of processor time" % r["cpu"])
                if build == "release" and r["rss"] > args.max_mb:
                    problems.append("release run peaked at %.0f MB" % r["rss"])
                statuses.append(r["status"])
                result["runs"][what + "-" + build] = r
                for p in problems:
                    result["problems"].append("%s (%s build): %s" % (what, build, p))
            if what == "tunedrop" and args.same_as:
                # the earlier build's ditty: the same status and the same bytes
                out = os.path.join(work, "out-tunedrop-same-as")
                os.mkdir(out)
                with open(os.path.join(out, stem + ".asf"), "wb") as f:
                    f.write(EARLIER)
                before = run_measured([os.path.join(args.same_as, "tunedrop"), source], out, env, args.hang_seconds)
                ours = os.path.join(work, "out-tunedrop-release", stem + ".asf")
                theirs = os.path.join(out, stem + ".asf")
                read = lambda path: open(path, "rb").read() if os.path.exists(path) else None
                if before["status"] != result["runs"]["tunedrop-release"]["status"] or read(ours) != read(theirs):
                    result["problems"].append("tunedrop: status %d and its ditty, %d and another in %s"
                                              % (result["runs"]["tunedrop-release"]["status"], before["status"],
                                                 args.same_as))
            if len(set(statuses)) > 1 and not args.release_only:
                result["problems"].append("%s: status %d in the ASan build, %d in the release build"
                                          % (what, statuses[0], statuses[1]))
        if sorted(os.listdir(infolder)) != [os.path.basename(source)]:
            result["problems"].append("the input folder changed: %s" % sorted(os.listdir(infolder)))
        if result["problems"]:
            keep = os.path.join(args.out, "failures")
            os.makedirs(keep, exist_ok=True)
            kept = os.path.join(keep, os.path.basename(source))
            shutil.copyfile(source, kept)
            result["reproducer"] = kept
            with open(kept + ".txt", "w") as note:
                note.write("case %d of seed %s, base %s: %s\n" % (index, args.seed, name, steps))
                for p in result["problems"]:
                    note.write("problem: %s\n" % p)
                for what, cmd in result["commands"].items():
                    r = result["runs"][what]
                    note.write("\n$ %s\nstatus %d\n--- stdout\n%s--- stderr\n%s" % (cmd, r["status"], r["stdout"][-3000:],
                                                                                   r["stderr"][-6000:]))
        for r in result["runs"].values():
            r["stdout"] = r["stderr"] = ""  # keep the summary's memory small
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summarise(results, bases, missing, elapsed, again, release_only):
    first = "release" if release_only else "asan"
    families = {}
    for name, family, path, raw in bases:
        families.setdefault(family, []).append(name)
    print("\nbase files: %d (%s)" % (len(bases), ", ".join("%s %d" % (f, len(n)) for f, n in sorted(families.items()))))
    for m in missing:
        print("  not made: " + m)
    print("mutated files: %d in %.0f s" % (len(results), elapsed))
    # the last column: tunedrop runs whose read failed while the ditty was
    # being written, a window at a time (both builds)
    print("\n%-8s %6s %11s %11s %14s %9s" % ("family", "files", "info 0/1", "convert 0/1", "tunedrop 0/255",
                                            "in window"))
    for family in sorted(families):
        rs = [r for r in results if r["family"] == family]
        if not rs:
            continue

        def tally(what, ok):
            good = sum(1 for r in rs if r["runs"][what + "-" + first]["status"] == 0)
            bad = sum(1 for r in rs if r["runs"][what + "-" + first]["status"] == ok)
            return "%d/%d" % (good, bad)

        print("%-8s %6d %11s %11s %14s %9d" % (family, len(rs), tally("info", 1), tally("convert", 1),
                                                tally("tunedrop", 255), sum(r.get("readfailedwriting", 0) for r in rs)))
    print("\nrelease build, worst case per command (processor s, wall s, peak MB); %s build for comparison:" % first)
    for what in ("info", "convert", "tunedrop"):
        rel = [r["runs"][what + "-release"] for r in results]
        asan = [r["runs"][what + "-" + first] for r in results]
        if not rel:
            continue
        worst = max(results, key=lambda r: r["runs"][what + "-release"]["cpu"])
        print("  %-9s cpu %.3f  wall %.3f  rss %.1f MB   | cpu %.2f wall %.2f rss %.0f MB   (slowest: case %d, %s)"
              % (what, max(r["cpu"] for r in rel), max(r["wall"] for r in rel), max(r["rss"] for r in rel),
                 max(r["cpu"] for r in asan), max(r["wall"] for r in asan), max(r["rss"] for r in asan),
                 worst["index"], worst["base"]))
    failing = [r for r in results if r["problems"]]
    print("\nfailing cases: %d" % len(failing))
    for r in failing:
        print("case %d (%s: %s)\n  reproducer: %s\n  again: %s --only %d" % (
            r["index"], r["base"], r["steps"], r.get("reproducer"), again, r["index"]))
        for p in r["problems"]:
            print("  " + p)
    return 1 if failing else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--asan", required=True, help="build folder of the ASan+UBSan programs")
    ap.add_argument("--release", required=True, help="build folder of the release programs")
    ap.add_argument("--count", type=int, default=3000, help="mutated files to make")
    ap.add_argument("--seed", default="1", help="seed of the mutations")
    ap.add_argument("--jobs", type=int, default=1, help="cases run at a time")
    ap.add_argument("--only", type=int, action="append", help="run only this case (repeatable)")
    ap.add_argument("--out", default="build/mutsweep", help="folder for base files and failing cases")
    ap.add_argument("--max-seconds", type=float, default=1.0, help="processor time allowed a release run")
    ap.add_argument("--max-mb", type=float, default=256.0, help="peak memory allowed a release run")
    ap.add_argument("--hang-seconds", type=float, default=30.0, help="a run still going then is killed")
    ap.add_argument("--release-only", action="store_true",
                    help="run the release build alone: time, memory and statuses, no sanitizers")
    ap.add_argument("--progress", action="store_true", help="print a line every 100 cases")
    ap.add_argument("--same-as", help="build folder of an earlier tunedrop whose ditties (and statuses) the "
                    "release build's must equal, as when the way a sound is read changes and its output must not")
    args = ap.parse_args()
    for build in (args.asan, args.release):
        for program in ("voral", "tunedrop"):
            if not os.access(os.path.join(build, program), os.X_OK):
                sys.exit("mutsweep: %s/%s is not built" % (build, program))
    args.asan, args.release, args.out = map(os.path.abspath, (args.asan, args.release, args.out))
    if args.same_as:
        args.same_as = os.path.abspath(args.same_as)
    shutil.rmtree(os.path.join(args.out, "failures"), ignore_errors=True)
    basefolder = os.path.join(args.out, "bases")
    shutil.rmtree(basefolder, ignore_errors=True)
    os.makedirs(basefolder)
    args.tmp = tempfile.mkdtemp(prefix="mutsweep-")
    begin = time.monotonic()
    try:
        bases, missing = make_bases(basefolder, os.path.join(args.release, "voral"))
        indices = args.only if args.only else range(args.count)
        results = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for r in pool.map(lambda i: run_case(args, bases, i), indices):
                results.append(r)
                if args.progress and len(results) % 100 == 0:
                    print("%d cases, %d failing, %.0f s" % (len(results), sum(1 for x in results if x["problems"]),
                                                           time.monotonic() - begin), flush=True)
        print("mutsweep: seed %s, %d cases" % (args.seed, len(results)))
        again = "%s --asan %s --release %s --seed %s" % (sys.argv[0], args.asan, args.release, args.seed)
        return summarise(results, bases, missing, time.monotonic() - begin, again, args.release_only)
    finally:
        shutil.rmtree(args.tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
