#!/usr/bin/env bash
# Installs what the tests need (Debian 12), checks that the includes point
# down the library's layers, builds the release, the ASan+UBSan and the
# ThreadSanitizer configurations with warnings as errors, and runs every
# test;
# replays the fuzz corpora and fuzzes each harness briefly;
# lints the manual pages, builds the Debian package from the release build,
# installs, checks and removes it; then cross-builds the Windows programs
# with mingw-w64, packs their zip and runs their unit and front-end tests
# under Wine. The Windows build's FFmpeg libraries are cross-built once
# per FFmpeg version from Debian's source package and kept in
# /var/cache/tunedrop (scripts/ffmpeg-mingw.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# 1 once the tree has been formatted with .clang-format: from then on every
# tracked source must stay as clang-format writes it.
check_format=1

packages=(cmake g++ make libgtest-dev libgmock-dev googletest sox libsox-fmt-all ffmpeg mpg123 lame twolame espeak-ng
          g++-mingw-w64-x86-64 wine wine64 clang-format python3 time mandoc dpkg-dev lintian man-db
          clang-14 libclang-rt-14-dev
          libavformat-dev libavcodec-dev libswresample-dev libavutil-dev pkg-config nasm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$check_format" = 1 ] && [ -f .clang-format ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
fi

# Includes point down the library's layers, and no two units use each
# other (the layers are listed in the script).
python3 scripts/checklayers.py

jobs=$(nproc)
build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DVORAL_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

build_and_test build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The manual pages render without a single warning.
mandoc -T lint -W warning man/*.1

# cmake --install lays out the Unix tree.
stage=build/release/stage
rm -rf "$stage"
cmake --install build/release --prefix "$PWD/$stage" >/dev/null
for f in bin/tunedrop bin/voral share/man/man1/tunedrop.1.gz share/man/man1/voral.1.gz \
         share/doc/tunedrop/README.md share/bash-completion/completions/tunedrop \
         share/bash-completion/completions/voral; do
  [ -f "$stage/$f" ] || { echo "cmake --install did not install $f" >&2; exit 1; }
done

# The Debian package, made from the release build: lintian finds no error
# in it, and installed it runs from /usr/bin and its manual page is found.
rm -f build/release/tunedrop_*.deb
(cd build/release && cpack -G DEB)
deb=$(ls build/release/tunedrop_*.deb)
lintian --fail-on error "$deb"
$sudo dpkg -i "$deb"
trap '$sudo dpkg -r tunedrop >/dev/null || true' EXIT
(cd / && /usr/bin/tunedrop -v && /usr/bin/voral formats)
man -w voral
man -w tunedrop
$sudo dpkg -r tunedrop
trap - EXIT
build_and_test build/asan -DCMAKE_BUILD_TYPE=Debug -DVORAL_SANITIZE=ON
# ThreadSanitizer: every test, the programs they start (tunedrop converting
# side by side, voral building banks side by side) built the same way; a
# report of a race fails the test that met it.
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" build_and_test build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
# The fuzz harnesses: every corpus replayed and each harness fuzzed for a
# short fixed time under ASan+UBSan (at most a few minutes in all).
fuzz/ci.sh build/fuzz
# Mutated files of every format the library reads through voral info,
# voral convert and tunedrop: the ASan+UBSan build must report nothing and
# the release build stay within a second and 256 MB; a failing case is
# printed with its reproducer. (A developer runs a few thousand:
# scripts/mutsweep.py --count 3000.)
python3 scripts/mutsweep.py --asan build/asan --release build/release --count 240 --seed 1 --jobs "$jobs" \
  --out build/mutsweep
# The plain kernels alone, as on a target without SSE2: every test passes,
# and the programs give the same bytes as the default build's.
# It is also the build without FFmpeg: everything else builds and passes.
build_and_test build/plain -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVORAL_SIMD=OFF \
  -DVORAL_FFMPEG=OFF
scripts/samebytes.sh build/release build/plain

# FFmpeg's libraries for Windows, from the source of the version installed
# here (cached: a few minutes the first time, nothing after).
ffmpeg_mingw=$(scripts/ffmpeg-mingw.sh)
ffmpeg_dlls=$(cd "$ffmpeg_mingw/bin" && ls *.dll)

# The Windows programs must need no DLL beyond Windows' own and FFmpeg's
# libraries, and those no DLL beyond Windows' own and each other.
check_windows_imports() {
  local exe dll bad=0
  for exe in "$@"; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      case "${dll,,}" in
        kernel32.dll|msvcrt.dll|advapi32.dll|user32.dll|shell32.dll|ntdll.dll|bcrypt.dll|api-ms-win-*) ;;
        *) grep -qixF "$dll" <<<"$ffmpeg_dlls" || { echo "$exe needs $dll" >&2; bad=1; } ;;
      esac
    done
  done
  return $bad
}

# The Windows build: -O2 without debug information keeps the static test
# programs small and quick to link.
windows=build/windows
cmake -S . -B "$windows" -DVORAL_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVORAL_FFMPEG_PREFIX="$ffmpeg_mingw"
cmake --build "$windows" -j "$jobs"
check_windows_imports "$windows"/tunedrop.exe $(ls "$windows"/voral.exe 2>/dev/null || true) "$ffmpeg_mingw"/bin/*.dll

# The Windows zip: the two programs and the notes, with CRLF line ends,
# and FFmpeg's DLLs with its licence and the source version they come from.
rm -f "$windows"/tunedrop-*-win64.zip
(cd "$windows" && cpack -G ZIP)
python3 - "$windows"/tunedrop-*-win64.zip $ffmpeg_dlls <<'PYTHON'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
# everything sits in one folder named like the zip
files = {name.split('/', 1)[1]: name for name in archive.namelist()}
expected = ['INSTALL.txt', 'README.txt', 'tunedrop.exe', 'voral.exe', 'FFmpeg-COPYING.LGPLv2.1.txt',
            'FFmpeg-LICENSE.txt', 'FFmpeg-VERSION.txt'] + sys.argv[2:]
assert sorted(files) == sorted(expected), sorted(files)
assert b'built from Debian\'s source package ffmpeg ' in archive.read(files['FFmpeg-VERSION.txt'])
for note in ('README.txt', 'INSTALL.txt'):
    text = archive.read(files[note])
    assert 0 < text.count(b'\n') == text.count(b'\r\n'), note + ' needs CRLF line ends'
print(sys.argv[1], 'holds', ', '.join(sorted(files)))
PYTHON

# A fresh Wine prefix for every run and one persistent wineserver for all
# the tests: without it every test program waits for a server to start and
# stop. The prefix is initialised once (without the Mono and Gecko
# installers) after the server is up, so that Wine's own background
# processes start here with their output to /dev/null: started by the first
# test they would inherit its output, and CTest would wait on them forever.
export WINEPREFIX="$PWD/$windows/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
WINEDLLOVERRIDES="mscoree=;mshtml=" wine wineboot -i </dev/null >/dev/null 2>&1
# Under load Wine now and then fails to start a test program at all (it
# ends at once with no output): such a test gets one more run. A test that
# fails twice fails the step.
ctest --test-dir "$windows" --output-on-failure -j "$jobs" --repeat until-pass:2
wineserver -k
trap - EXIT
