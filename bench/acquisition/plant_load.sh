#!/usr/bin/env bash
# What polling a healthy plant costs: the gateway headless in a scratch working directory polls
# the controller simulator's plant on loopback (every controller on one free port), kept polling
# by an mbpoll client. Once polling runs it measures, over SECONDS: the gateway's share of a core,
# the controller connections it opens a second (the simulator's first request of each
# connection), and at the end the sockets in TIME-WAIT towards the controllers' port.
#
#   bench/acquisition/plant_load.sh PELVAN PLANT_INI [SECONDS]
#
# PLANT_INI is a controller-sim configuration; its ports are replaced by 0 (one free port).
# Prints one line: cpu_percent connections_per_second time_wait.
set -euo pipefail
pelvan=$(realpath "$1")
plant=$(realpath "$2")
seconds=${3:-20}
root=$(realpath "$(dirname "$0")/../..")
sim="$root/build/controller-sim"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${PLANT_LOAD_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

sed 's/^port *=.*/port = 0/' "$plant" >plant.ini
"$sim" --config plant.ini --ready-file sim.ready 2>sim.log >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -f sim.ready ] && break; sleep 0.1; done
[ -f sim.ready ] || { echo "plant_load: the simulator did not start" >&2; exit 1; }
controllerPort=$(head -1 sim.ready | sed 's/.*://')
sed 's/^listening \(.*\):.*/\1/' sim.ready >adresListIPall.txt
modbusPort=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '%s\r\n100\r\n2000\r\n5000\r\n%s\r\n127.0.0.2\r\n0\r\n' "$controllerPort" "$modbusPort" >Pelvan.txt
cp "$root/data/demo/ConfigModBusSlave.txt" .

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$pelvan" 2>gateway.log &
gateway=$!
pids+=($gateway)
sleep 5  # the auto-start activates the server after 4.5 s
mbpoll -m tcp -p "$modbusPort" -a 1 -r 1 -c 1 -l 1000 127.0.0.1 >/dev/null 2>&1 &
pids+=($!)
# Polling has begun once the simulator serves requests; then let it settle.
for _ in $(seq 200); do [ -s sim.log ] && break; sleep 0.1; done
[ -s sim.log ] || { echo "plant_load: the gateway never polled" >&2; exit 1; }
sleep 3

ticks() { awk '{print $14 + $15}' "/proc/$gateway/stat"; }
hz=$(getconf CLK_TCK)
cpu0=$(ticks)
conn0=$(grep -c ' request 1 from ' sim.log || true)
t0=$(date +%s.%N)
sleep "$seconds"
cpu1=$(ticks)
conn1=$(grep -c ' request 1 from ' sim.log || true)
t1=$(date +%s.%N)
timeWait=$(ss -Htan state time-wait "( dport = :$controllerPort )" | wc -l)
awk -v c0="$cpu0" -v c1="$cpu1" -v hz="$hz" -v n0="$conn0" -v n1="$conn1" -v t0="$t0" -v t1="$t1" \
  -v tw="$timeWait" 'BEGIN { d = t1 - t0; printf "%.1f %.0f %d\n", 100 * (c1 - c0) / hz / d, (n1 - n0) / d, tw }'
