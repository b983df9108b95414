#!/usr/bin/env bash
# Fuzzes one harness for a while: fuzz/run.sh HARNESS SECONDS [--merge]
# The harness starts from fuzz/corpus/HARNESS and writes what it finds to
# a scratch folder (printed), crashes included; --merge then adds the
# inputs that bring new coverage to the corpus (libFuzzer's -merge=1).
# The harnesses are built in build/fuzz (FUZZ_BUILD overrides it). One
# fuzzing process (libFuzzer's default: no -jobs, which would fork) with
# the limits CI uses.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh HARNESS SECONDS [--merge]" >&2
  exit 2
fi
harness=$1
seconds=$2
merge=${3:-}
build=${FUZZ_BUILD:-build/fuzz}
program=$(realpath -m "$build/${harness}_fuzz")
corpus=$PWD/fuzz/corpus/$harness
if [ ! -x "$program" ]; then
  echo "no $program: cmake -S fuzz -B $build -DCMAKE_CXX_COMPILER=clang++-14 && cmake --build $build" >&2
  exit 2
fi
mkdir -p "$corpus"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$harness.XXXXXX")
echo "new inputs and crashes go to $scratch"
limits=(-rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10)
status=0
"$program" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/" \
  "$scratch" "$corpus" || status=$?
if [ "$merge" = --merge ] && [ $status -eq 0 ]; then
  "$program" "${limits[@]}" -merge=1 "$corpus" "$scratch"
fi
exit $status
