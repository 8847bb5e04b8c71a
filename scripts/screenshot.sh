#!/usr/bin/env bash
# Starts the gateway under Xvfb in a scratch directory and saves screenshots of its window:
# compact state, then the service mode with each tab. Usage: scripts/screenshot.sh OUTDIR
set -euo pipefail
out=$(realpath "${1:-/tmp/pelvan-shots}")
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
work=$(mktemp -d)
cp "$root/data/adresListIPall.txt" "$work/"
cd "$work"
xvfb-run -a -s "-screen 0 1000x700x24" "$root/build/pelvan-window-tour" "$out"
echo "screenshots in $out"
