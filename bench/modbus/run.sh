#!/usr/bin/env bash
# Builds the Modbus server benchmark and its two peers, then runs it.
# BUILD_DIR (default: build) is the CMake build folder; arguments go to the benchmark,
# e.g. --runs 7 --tenths 20 (seven runs of 2.0 s per load).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target modbus_bench modbus_bench_pelvan modbus_bench_libmodbus modbus_bench_bare
exec "$build/modbus_bench" "$@"
