#!/usr/bin/env bash
# The fuzz step of CI: builds the harnesses with clang (ASan+UBSan and
# libFuzzer), replays every corpus, then fuzzes each harness for a fixed
# time, two at a time: fuzz/ci.sh [BUILD_DIR]. FUZZ_SECONDS (default 20)
# is each harness's time, FUZZ_PARALLEL (default 2) how many run at once. A crash, leak, timeout or out-of-memory fails
# the step; the log shows the reproducer's path, its bytes as a hex dump
# and in base64 (base64 -d recreates it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m --relative-to=. "${1:-build/fuzz}")
seconds=${FUZZ_SECONDS:-20}
parallel=${FUZZ_PARALLEL:-2}
start=$(date +%s)

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

limits=(-rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10)
work=$(mktemp -d "${TMPDIR:-/tmp}/voralfuzz-ci.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What a failed run left: its log's end and each reproducer.
report() {
  local harness=$1 log=$2 artifacts=$3 f
  echo "=== $harness failed; the end of its log:" >&2
  tail -n 60 "$log" >&2
  for f in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* \
           "$artifacts"/slow-unit-*; do
    [ -f "$f" ] || continue
    echo "=== reproducer $f ($(stat -c %s "$f") bytes); rerun: $build/${harness}_fuzz FILE" >&2
    od -A x -t x1z -v "$f" | head -n 64 >&2
    echo "--- base64:" >&2
    base64 -w 76 "$f" >&2
  done
}

# Runs one harness: the replay of its corpus (every input once), then
# fuzzing from it; new inputs go to a scratch folder, not to the corpus.
fuzzone() {
  # absolute paths: the tunedrop harness works in a folder of its own
  local harness=$1 program=$PWD/$build/${1}_fuzz corpus=$PWD/fuzz/corpus/$1
  local dir=$work/$harness
  mkdir -p "$dir/new" "$dir/artifacts"
  if ! "$program" "${limits[@]}" -runs=0 -artifact_prefix="$dir/artifacts/" "$corpus" >"$dir/log" 2>&1 ||
     ! "$program" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
         -artifact_prefix="$dir/artifacts/" "$dir/new" "$corpus" >>"$dir/log" 2>&1; then
    report "$harness" "$dir/log" "$dir/artifacts"
    return 1
  fi
  echo "$harness: $(grep -E "^#[0-9]+[[:space:]]+DONE" "$dir/log" | tail -n 1)"
}

harnesses=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  harnesses+=("${name%_fuzz}")
done
failed=0
for ((i = 0; i < ${#harnesses[@]}; i += parallel)); do
  pids=()
  for h in "${harnesses[@]:i:parallel}"; do
    fuzzone "$h" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
done
echo "fuzz step: ${#harnesses[@]} harnesses, ${seconds} s each, $(($(date +%s) - start)) s in all"
exit $failed
