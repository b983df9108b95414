#!/usr/bin/env bash
# Installs what the tests need (Debian 12), builds the release and the
# ASan+UBSan configurations with warnings as errors, and runs every test;
# then cross-builds the Windows programs with mingw-w64 and runs their unit
# and front-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev libgmock-dev googletest sox libsox-fmt-all ffmpeg mpg123 lame twolame espeak-ng
          g++-mingw-w64-x86-64 wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DVORAL_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

build_and_test build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test build/asan -DCMAKE_BUILD_TYPE=Debug -DVORAL_SANITIZE=ON

# The Windows programs must need no DLL beyond Windows' own.
check_windows_imports() {
  local exe dll bad=0
  for exe in "$@"; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      case "${dll,,}" in
        kernel32.dll|msvcrt.dll|advapi32.dll|user32.dll|shell32.dll|ntdll.dll|api-ms-win-*) ;;
        *) echo "$exe needs $dll" >&2; bad=1 ;;
      esac
    done
  done
  return $bad
}

# The Windows build: -O2 without debug information keeps the static test
# programs small and quick to link.
windows=build/windows
cmake -S . -B "$windows" -DVORAL_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build "$windows" -j "$jobs"
check_windows_imports "$windows"/tunedrop.exe $(ls "$windows"/voral.exe 2>/dev/null || true)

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
ctest --test-dir "$windows" --output-on-failure -j "$jobs"
wineserver -k
trap - EXIT
