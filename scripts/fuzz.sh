#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang with AddressSanitizer and UBSan) and
# runs each for a given time or number of executions, over its corpus in fuzz/corpus/<target>.
#
#   scripts/fuzz.sh                      every target for 60 s
#   scripts/fuzz.sh --time 600 world_file
#   scripts/fuzz.sh --runs 10000000 --jobs 4      10 million executions per target, 4 processes each
#
# New inputs that widen coverage are added to build/fuzz/corpus/<target> (the seeds in the
# repository stay as they are); a crash stops the run and leaves its input in
# build/fuzz/crashes/. Keep a fixed crash input as a regression case in fuzz/corpus/<target>/,
# where the test suite replays it on every run.
set -euo pipefail
cd "$(dirname "$0")/.."

time_s=60 runs="" jobs=1 targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_s="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do t="${src#fuzz/fuzz_}"; targets+=("${t%.cpp}"); done
fi

./scripts/setup.sh
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${BUILD_JOBS:-6}" >/dev/null

mkdir -p build/fuzz/crashes
status=0
for t in "${targets[@]}"; do
  exe="build/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "no fuzz target '$t'" >&2; exit 2; }
  work="build/fuzz/corpus/$t"
  mkdir -p "$work"
  logs=()
  pids=()
  for ((j = 0; j < jobs; j++)); do
    log="build/fuzz/$t.$j.log"
    logs+=("$log")
    if [ -n "$runs" ]; then limit=(-runs=$(((runs + jobs - 1) / jobs))); else limit=(-max_total_time="$time_s"); fi
    "$exe" "${limit[@]}" -print_final_stats=1 -rss_limit_mb=4096 -artifact_prefix="build/fuzz/crashes/$t-" \
      "$work" "fuzz/corpus/$t" >"$log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  total=0
  for log in "${logs[@]}"; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    total=$((total + ${n:-0}))
  done
  crashes=$(ls build/fuzz/crashes/ 2>/dev/null | grep -c "^$t-" || true)
  echo "$t: $total executions in $jobs process(es), $crashes crash input(s)$([ $failed -eq 1 ] && echo ', FAILED: see build/fuzz/'"$t"'.*.log')"
  [ $failed -eq 1 ] && status=1
done
exit $status
