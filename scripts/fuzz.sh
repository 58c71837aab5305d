#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# bounded time from its seed corpus fuzz/corpus/<target>, as many at once as there are cores.
# New inputs go to a scratch folder: the corpus in the tree changes only by hand. A finding
# (crash, leak, sanitizer report, broken promise) makes the script fail and leaves the
# input as BUILD/fuzz/crash-*.
# Usage: scripts/fuzz.sh [SECONDS per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${QUORVIA_FUZZ_BUILD_DIR:-build-fuzz}
# Every fuzz target has its seed corpus, so the corpus folders name the targets.
targets=()
for corpus in fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVIA_BUILD_FUZZ=ON -DQUORVIA_BUILD_APP=OFF -DQUORVIA_BUILD_BENCH=OFF ${QUORVIA_FUZZ_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
run() {
  local target=$1
  mkdir -p "$scratch/$target"
  # Output of each target goes to its log, shown whole if it fails.
  # Inputs of at most 128 bytes: the targets expand short scripts into whole pages and streams.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=128 -timeout=25 -rss_limit_mb=2048 \
       -print_final_stats=1 \
       -artifact_prefix="$build/fuzz/$target-" "$scratch/$target" "fuzz/corpus/$target" \
       > "$scratch/$target.log" 2>&1; then
    cat "$scratch/$target.log"
    echo "fuzz: $target found a fault; the input is in $build/fuzz/$target-crash-*" >&2
    return 1
  fi
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)' "$scratch/$target.log" |
    sed "s/^/$target: /"
}
export -f run
export build seconds scratch
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run {}'
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, no finding"
