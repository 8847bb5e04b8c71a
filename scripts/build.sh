#!/usr/bin/env bash
# Configures (once) and builds the project in build/ with -Werror: the given targets, or everything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# A warning fails this build: configured once, and again for a tree made without -Werror.
if ! grep -qx 'PELVAN_WERROR:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVAN_WERROR=ON >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
