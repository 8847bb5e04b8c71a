#!/usr/bin/env bash
# Pass time for 8, 32 and 128 healthy controllers behind a link of about 0, 20 and 100 ms round
# trip, for each gateway build given: medians of RUNS (default 3) runs, each the median of up to
# PASSES (default 3) passes after the first (the gateway's register 8195), with the controllers
# that answered in a pass (8197); with two builds, the second's ratio to the first.
#
#   sudo bench/acquisition/pass_time.sh PELVAN [PELVAN_AFTER]
#   (SIM: the controller simulator, default build/controller-sim; SIZES, default "8 32 128";
#   RTTS in ms, default "0 20 100"; RUN_SECONDS, the longest run, default 240)
#
# The link: two network namespaces, the gateway's and the controllers', each with a tap device
# on a vde_switch of its own; wirefilter joins the two switches and delays each direction by half
# the round trip. Only loopback addresses are used: the link is 127.100.0.0/16 (route_localnet
# on), the controllers 127.100.1.1 on, IPv6 off on the link; the gateway's Modbus server and its
# client stay on the namespace's 127.0.0.1. Everything is removed on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { sed -n '2,15p' "$0"; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "pass_time: needs root (network namespaces)" >&2; exit 2; }
if ! command -v wirefilter >/dev/null || ! command -v vde_switch >/dev/null; then
  echo "pass_time: installing vde2 (apt-get install -y vde2)" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y vde2 >/dev/null
fi
builds=()
for b in "$@"; do builds+=("$(realpath "$b")"); done
sim=$(realpath "${SIM:-$root/build/controller-sim}")
runs=${RUNS:-3}
passes=${PASSES:-3}
run_seconds=${RUN_SECONDS:-240}
export PYTHONDONTWRITEBYTECODE=1

gw=pelvan-gw-$$
ctl=pelvan-ctl-$$
vde=$(mktemp -d /tmp/pelvan-vde-XXXXXX)
cleanup() {
  trap - EXIT INT TERM
  for f in "$vde"/*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  ip netns del "$gw" 2>/dev/null
  ip netns del "$ctl" 2>/dev/null
  rm -rf "$vde"
}
trap cleanup EXIT INT TERM

in_gw() { ip netns exec "$gw" "$@"; }
in_ctl() { ip netns exec "$ctl" "$@"; }
max_size=0
for n in ${SIZES:-8 32 128}; do [ "$n" -gt "$max_size" ] && max_size=$n; done

ip netns add "$gw"
ip netns add "$ctl"
for ns in "$gw" "$ctl"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
    net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.default.route_localnet=1 \
    net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
  # lo keeps 127.0.0.1 alone, so the rest of 127/8 can lie across the link.
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip addr del 127.0.0.1/8 dev lo
  ip netns exec "$ns" ip addr add 127.0.0.1/32 dev lo
done
in_gw vde_switch --tap pgw --sock "$vde/gw" --daemon --pidfile "$vde/switch-gw.pid"
in_ctl vde_switch --tap pctl --sock "$vde/ctl" --daemon --pidfile "$vde/switch-ctl.pid"
for _ in $(seq 50); do in_gw ip link show pgw >/dev/null 2>&1 && in_ctl ip link show pctl >/dev/null 2>&1 && break; sleep 0.1; done
in_gw ip addr add 127.100.0.1/16 dev pgw
in_gw ip link set pgw up
in_ctl ip addr add 127.100.0.2/16 dev pctl
for i in $(seq "$max_size"); do echo "addr add 127.100.$((1 + (i - 1) / 250)).$(((i - 1) % 250 + 1))/16 dev pctl"; done |
  in_ctl ip -batch -
in_ctl ip link set pctl up
# Static neighbours on both sides: no ARP crosses the delayed link.
mac_ctl=$(in_ctl cat /sys/class/net/pctl/address)
mac_gw=$(in_gw cat /sys/class/net/pgw/address)
in_ctl ip neigh replace 127.100.0.1 lladdr "$mac_gw" dev pctl nud permanent
{
  echo "neigh replace 127.100.0.2 lladdr $mac_ctl dev pgw nud permanent"
  for i in $(seq "$max_size"); do
    echo "neigh replace 127.100.$((1 + (i - 1) / 250)).$(((i - 1) % 250 + 1)) lladdr $mac_ctl dev pgw nud permanent"
  done
} | in_gw ip -batch -

# The round trip over the link as a client sees it: the median of five connects.
measure_rtt() {
  in_ctl python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.100.0.2", 0)); s.listen(8); print(s.getsockname()[1], flush=True)
for _ in range(5): s.accept()[0].close()
' >"$vde/rtt.port" &
  local listener=$!
  for _ in $(seq 50); do [ -s "$vde/rtt.port" ] && break; sleep 0.1; done
  in_gw python3 -c '
import socket, statistics, sys, time
times = []
for _ in range(5):
    t = time.monotonic(); socket.create_connection(("127.100.0.2", int(sys.argv[1])), timeout=5).close()
    times.append(time.monotonic() - t)
print("%.1f" % (1000 * statistics.median(times)))
' "$(cat "$vde/rtt.port")"
  wait "$listener"
  rm -f "$vde/rtt.port"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-6s %-6s %-8s %10s %9s  %s\n' rtt_ms n measured pass_s answered build
for rtt in ${RTTS:-0 20 100}; do
  [ -f "$vde/filter.pid" ] && kill "$(cat "$vde/filter.pid")" && sleep 0.5
  wirefilter --vde-plug "$vde/gw:$vde/ctl" --delay $((rtt / 2)) --daemon --pidfile "$vde/filter.pid"
  sleep 0.5
  measured=$(measure_rtt)
  for n in ${SIZES:-8 32 128}; do
    declare -a pass=()
    for b in "${!builds[@]}"; do
      results=$(for _ in $(seq "$runs"); do
        SIM="$sim" SIM_PREFIX="ip netns exec $ctl" in_gw python3 "$here/pass_time.py" "${builds[$b]}" \
          127.100.1.1 "$n" "$passes" "$run_seconds"
      done)
      pass[$b]=$(awk '{print $1}' <<<"$results" | median)
      answered=$(awk '{print $2}' <<<"$results" | median)
      printf '%-6s %-6s %-8s %10s %9s  %s\n' "$rtt" "$n" "$measured" "${pass[$b]}" "$answered" "${builds[$b]}"
    done
    if [ ${#builds[@]} -eq 2 ]; then
      awk -v a="${pass[0]}" -v b="${pass[1]}" 'BEGIN {printf "%-6s %-6s %-8s %10.3f  ratio (second / first)\n", "", "", "", b / a}'
    fi
    unset pass
  done
done
