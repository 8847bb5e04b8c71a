#!/usr/bin/env bash
# What a healthy plant of CONTROLLERS (default 64) fast controllers costs, for each gateway build
# given: plant_load.sh's share of a core, controller connections a second and sockets in
# TIME-WAIT, medians of RUNS (default 3) runs of SECONDS_PER_RUN (default 20); with two builds,
# the second's ratio to the first. Loopback only.
#
#   bench/acquisition/healthy_plant.sh PELVAN [PELVAN_AFTER]
set -euo pipefail
here=$(dirname "$0")
[ $# -ge 1 ] || { sed -n '2,7p' "$0"; exit 2; }
builds=("$@")
runs=${RUNS:-3}
ini=$(mktemp /tmp/pelvan-healthy-XXXXXX.ini)
trap 'rm -f "$ini"' EXIT
printf '[controller]\naddress = 127.62.0.1\nport = 0\ncount = %d\nslaves = 1\n' "${CONTROLLERS:-64}" >"$ini"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%10s %12s %10s  %s\n' cpu_% conn_per_s time_wait build
declare -A figure=()
for b in "${!builds[@]}"; do
  results=$(for _ in $(seq "$runs"); do "$here/plant_load.sh" "${builds[$b]}" "$ini" "${SECONDS_PER_RUN:-20}"; done)
  for column in 1 2 3; do figure[$b,$column]=$(awk -v c=$column '{print $c}' <<<"$results" | median); done
  printf '%10s %12s %10s  %s\n' "${figure[$b,1]}" "${figure[$b,2]}" "${figure[$b,3]}" "${builds[$b]}"
done
if [ ${#builds[@]} -eq 2 ]; then
  ratio() { awk -v a="${figure[0,$1]}" -v b="${figure[1,$1]}" 'BEGIN {print (a ? b / a : 0)}'; }
  printf '%10.3g %12.3g %10.3g  ratio (second / first)\n' "$(ratio 1)" "$(ratio 2)" "$(ratio 3)"
fi
