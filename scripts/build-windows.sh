#!/usr/bin/env bash
# Configures (once) and builds the Windows tree build-windows/ with MinGW-w64 and -Werror: the
# given targets, or everything (Pelvan.exe and the test suites). The programs are linked
# statically: an .exe needs only the DLLs every Windows has.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if ! grep -qx 'PELVAN_WERROR:BOOL=ON' build-windows/CMakeCache.txt 2>/dev/null; then
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVAN_WERROR=ON >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-windows -j"$(nproc)" "${targets[@]}"
