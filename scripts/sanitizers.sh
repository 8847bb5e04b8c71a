#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them; every report fails the run.
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite.
#   build-tsan: ThreadSanitizer, the suites with threads and sockets (Modbus server, TCP
#               server and client, acquisition cycle, the runtime ended from another thread,
#               end-to-end).
# Usage: scripts/sanitizers.sh [asan|tsan]...   (both when none is given)
# Exits non-zero when a tree fails to build or any of its tests fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

# Benchmarks are left out of the sanitizer trees; the tools the tests start are built.
# -O1 and line tables only (-g1): reports keep file and line, and the trees build much faster.
configure() {  # DIR FLAGS
  local dir=$1 flags=$2
  [ -f "$dir/CMakeCache.txt" ] && return 0
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
}

# The tests of executables that were not built (absent from a tree) are not run.
# Reports go to DIR/sanitizer-reports/ too (the sanitizers' log_path), so that a report from a
# child process a test starts (the simulator, the gateway) fails the run even where the test
# does not look at that child's exit status.
run_ctest() {  # DIR [ctest arguments]
  local dir=$1; shift
  local status=0
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 900 -E '_NOT_BUILT$' "$@") || status=1
  if compgen -G "$dir/sanitizer-reports/report.*" >/dev/null; then
    echo "Sanitizer reports in $dir/sanitizer-reports:"
    for f in "$dir"/sanitizer-reports/report.*; do echo "--- $f"; head -n 30 "$f"; done
    status=1
  fi
  return $status
}

reports() {  # DIR: fresh directory for the reports; prints the log_path option
  rm -rf "$1/sanitizer-reports" && mkdir -p "$1/sanitizer-reports"
  echo "log_path=$root/$1/sanitizer-reports/report"
}

asan() {
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer (build-asan)"
  configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all" || return 1
  cmake --build build-asan -j"$jobs" >build-asan/build.log 2>&1 \
    || { tail -n 40 build-asan/build.log; return 1; }
  local log
  log=$(reports build-asan)
  ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:$log" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:$log" \
    run_ctest build-asan
}

# The tree holds only the executables of the threaded suites; their tests are the ones run.
tsan() {
  echo "== ThreadSanitizer (build-tsan)"
  configure build-tsan "-fsanitize=thread" || return 1
  local targets=()
  for t in modbus_tests net_tests acquisition_tests runtime_tests e2e_tests; do targets+=(--target "$t"); done
  cmake --build build-tsan -j"$jobs" "${targets[@]}" >build-tsan/build.log 2>&1 \
    || { tail -n 40 build-tsan/build.log; return 1; }
  local log
  log=$(reports build-tsan)
  TSAN_OPTIONS="halt_on_error=1:exitcode=88:second_deadlock_stack=1:$log" \
    run_ctest build-tsan
}

trees=("$@")
[ ${#trees[@]} -eq 0 ] && trees=(asan tsan)
status=0
for t in "${trees[@]}"; do
  case $t in
    asan) asan || status=1 ;;
    tsan) tsan || status=1 ;;
    *) echo "unknown tree: $t" >&2; status=2 ;;
  esac
done
exit $status
