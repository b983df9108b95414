#!/usr/bin/env bash
# Cross-builds FFmpeg's libraries for the Windows programs from Debian's
# own source package of the FFmpeg installed here, as a small set of
# shared libraries: only the demuxers, decoders and parsers the FFmpeg
# module reads with, no programs, no network, no hardware acceleration.
#   scripts/ffmpeg-mingw.sh [CACHE]
# prints the prefix that holds bin/*.dll, lib/*.dll.a, include/ and
# share/ffmpeg-licence/ (the licence and the exact source version). The
# build is kept in CACHE (default /var/cache/tunedrop) under a name made
# of the version and the configuration, so a second run costs nothing.
set -euo pipefail

cache=${1:-${TUNEDROP_CACHE:-/var/cache/tunedrop}}

version=$(dpkg-query -W -f='${Version}' libavcodec-dev)
upstream=${version#*:}

demuxers=aac,aiff,asf,caf,flac,matroska,mov,ogg,w64,wav,wv
decoders=aac,alac,flac,opus,vorbis,wmav1,wmav2,wmapro,wmalossless,wavpack
decoders+=,adpcm_ima_wav,adpcm_ms,adpcm_ima_qt
decoders+=,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_u8,pcm_s8
decoders+=,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw
parsers=aac,flac,opus,vorbis
options=(--enable-cross-compile --cross-prefix=x86_64-w64-mingw32- --cc=x86_64-w64-mingw32-gcc-win32
         --arch=x86_64 --target-os=mingw32 --enable-shared --disable-static
         --disable-programs --disable-doc --disable-network --disable-autodetect --disable-everything
         --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
         --disable-pthreads --enable-w32threads --disable-debug --extra-ldflags=-static-libgcc
         --enable-hardcoded-tables
         --enable-demuxer="$demuxers" --enable-decoder="$decoders" --enable-parser="$parsers")
key=$(printf '%s\n' "${options[@]}" "$(cat "$0")" | sha256sum | cut -c1-10)
prefix=$cache/ffmpeg-mingw-$upstream-$key
if [ -f "$prefix/share/ffmpeg-licence/VERSION.txt" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/ffmpeg-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Source entries beside the machine's binary ones, in apt state of our
# own: the system's configuration stays as it is.
mkdir -p "$work/apt/parts" "$work/apt/lists/partial"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f" >"$work/apt/parts/$(basename "$f")"
done
[ -f /etc/apt/sources.list ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$work/apt/parts/base.list"
apt=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/parts"
     -o Dir::State::Lists="$work/apt/lists" -o Debug::NoDropPrivs=true)
apt-get "${apt[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work" && apt-get "${apt[@]}" source "ffmpeg=$version" >>"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log" >&2; exit 1; }
source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'ffmpeg-[0-9]*' | head -n 1)

stage=$prefix.partial
rm -rf "$stage"
(cd "$source" && ./configure --prefix="$stage" "${options[@]}" >"$work/configure.log" 2>&1) ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
make -C "$source" -j "${JOBS:-$(nproc)}" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
make -C "$source" install >>"$work/make.log" 2>&1
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/bin/*.dll
mkdir -p "$stage/share/ffmpeg-licence"
cp "$source/COPYING.LGPLv2.1" "$stage/share/ffmpeg-licence/COPYING.LGPLv2.1.txt"
cp "$source/LICENSE.md" "$stage/share/ffmpeg-licence/LICENSE.txt"
{
  echo "FFmpeg $upstream, built from Debian's source package ffmpeg $version"
  echo "(apt-get source ffmpeg=$version) with:"
  echo "./configure ${options[*]}"
} >"$stage/share/ffmpeg-licence/VERSION.txt"
rm -rf "$prefix"
mv "$stage" "$prefix"
# the prefix the build was configured with is written into its .pc files
sed -i "s|$stage|$prefix|g" "$prefix"/lib/pkgconfig/*.pc
echo "$prefix"
