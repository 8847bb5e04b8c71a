#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang, in build-fuzz) and runs each for SECONDS
# (default 5) on its committed seeds (fuzz/corpus/<target>) plus what earlier runs found
# (build-fuzz/corpus/<target>). Prints executions and coverage per target; a crash, leak or
# broken property fails the run, its input kept in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET]...
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
cxx=${FUZZ_CXX:-clang++-14}

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" >/dev/null || exit 1
fi
cmake --build build-fuzz -j"$(nproc)" >build-fuzz/build.log 2>&1 \
  || { tail -n 40 build-fuzz/build.log; exit 1; }

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=($(cd fuzz/corpus && ls))
mkdir -p build-fuzz/artifacts
status=0
printf '%-26s %12s %8s %8s  %s\n' target executions cov ft result
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/$t.log"
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "build-fuzz/$t" "build-fuzz/corpus/$t" "fuzz/corpus/$t" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$t-" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  result=ok
  if [ $rc -ne 0 ]; then
    result="FAILED (exit $rc), see $log"
    status=1
    grep -E 'ERROR|property broken|runtime error|SUMMARY|Test unit written' "$log" | head -n 10
  fi
  printf '%-26s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $status
