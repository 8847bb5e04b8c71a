#!/usr/bin/env bash
# Healthy values' age (p50, p99, max) as a SCADA client sees it at 10 Hz, with 0, 1 and 4 silent
# controllers among CONTROLLERS (default 8), for each gateway build given: medians of RUNS
# (default 3) runs of SECONDS_PER_RUN (default 40) each; with two builds, the second's ratio to the
# first. How the age is taken: freshness.py. Loopback only.
#
#   bench/acquisition/freshness.sh PELVAN [PELVAN_AFTER]
#   (SIM: the controller simulator, default build/controller-sim; SILENT: default "0 1 4")
set -euo pipefail
here=$(dirname "$0")
[ $# -ge 1 ] || { sed -n '2,8p' "$0"; exit 2; }
builds=("$@")
controllers=${CONTROLLERS:-8}
runs=${RUNS:-3}
seconds=${SECONDS_PER_RUN:-40}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

export PYTHONDONTWRITEBYTECODE=1
printf '%-7s %8s %8s %8s  %s\n' silent p50_s p99_s max_s build
for silent in ${SILENT:-0 1 4}; do
  declare -A figure=()
  for b in "${!builds[@]}"; do
    results=$(for _ in $(seq "$runs"); do python3 "$here/freshness.py" "${builds[$b]}" "$controllers" "$silent" "$seconds"; done)
    for column in 1 2 3; do figure[$b,$column]=$(awk -v c=$column '{print $c}' <<<"$results" | median); done
    printf '%-7s %8.3f %8.3f %8.3f  %s\n' "$silent/$controllers" "${figure[$b,1]}" "${figure[$b,2]}" \
      "${figure[$b,3]}" "${builds[$b]}"
  done
  if [ ${#builds[@]} -eq 2 ]; then
    printf '%-7s' ""
    for column in 1 2 3; do awk -v a="${figure[0,$column]}" -v b="${figure[1,$column]}" 'BEGIN {printf " %8.3f", b / a}'; done
    echo "  ratio (second / first)"
  fi
  unset figure
done
