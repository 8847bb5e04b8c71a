#!/usr/bin/env bash
# Pictures of the gateway's window under Xvfb: compact state, then the service mode polling the
# demo plant (controller simulator on 127.0.0.2..5:3999). Usage: scripts/screenshot.sh OUTDIR
set -euo pipefail
out=$(realpath -m "${1:-/tmp/pelvan-shots}")
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" pelvan-window-tour controller-sim >/dev/null
mkdir -p "$out"
work=$(mktemp -d)
cp "$root"/data/demo/* "$work/"
cd "$work"
"$root/build/controller-sim" --config plant.ini --quiet >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; rm -rf "$work"' EXIT
xvfb-run -a -s "-screen 0 1000x700x24" "$root/build/pelvan-window-tour" "$out"
