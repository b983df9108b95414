#!/usr/bin/env bash
# Builds tunedrop and converts the files named, or the bundled example.
# Installs the build's packages first where they are missing (Debian 12;
# as root, or through sudo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages=(cmake g++ make pkg-config libavformat-dev libavcodec-dev libswresample-dev libavutil-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake -S "$root" -B "$root/build/run" -DCMAKE_BUILD_TYPE=Release -DVORAL_TESTS=OFF >/dev/null
cmake --build "$root/build/run" -j "$(nproc)" --target tunedrop >/dev/null
if [ $# -eq 0 ]; then
  set -- "$root/examples/example.wav"
fi
exec "$root/build/run/tunedrop" "$@"
