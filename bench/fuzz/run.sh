#!/usr/bin/env bash
# Runs every libFuzzer target for DURATION seconds (default 60), one after another, and
# prints executions and coverage per target. Usage: bench/fuzz/run.sh [DURATION] [TARGET]...
# New inputs found go to build-fuzz/corpus/<target>; crashes to build-fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
exec "$root/scripts/fuzz.sh" "${1:-60}" "${@:2}"
