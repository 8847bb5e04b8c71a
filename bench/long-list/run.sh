#!/usr/bin/env bash
# The acquisition cycle over long address lists, with the whole gateway: build/Pelvan runs
# headless in a scratch directory with an address list of N loopback addresses at which nothing
# listens (each connect is refused at once) and two healthy controllers of the simulator, one at
# the head of the list and one in its middle. A Modbus client's visit starts the polling. The
# healthy controller at the head is requested once per pass: between its requests the script
# takes the time and the CPU time of the gateway's main thread (the cycle and the window), and
# gives the time per pass and the CPU time per failed turn. N counts every entry (at most
# 10 000, the most a list file may hold), the healthy controllers too. Then the same list without the
# healthy controllers: the gateway's share of a core (all its threads) while every entry refuses.
# Loopback only.
#
#   bench/long-list/run.sh [N...]      (default 100 1000 10000; BUILD_DIR, default build)
#   PASSES (default 5) passes are measured per list, within at most PASS_SECONDS (default 240).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
. "$root/scripts/ports.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 10000)
passes=${PASSES:-5}
pass_seconds=${PASS_SECONDS:-240}
share_seconds=10
ticks=$(getconf CLK_TCK)

[ -x "$build/Pelvan" ] && [ -x "$build/controller-sim" ] ||
  { echo "build Pelvan and controller-sim first (scripts/build.sh Pelvan controller-sim)"; exit 1; }

work=$(mktemp -d /tmp/pelvan-long-list-XXXXXX)
pids=()
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT INT TERM

now() { date +%s.%N; }
# CPU seconds of the gateway's main thread, from the scheduler's nanoseconds.
main_cpu() { awk '{printf "%.6f", $1 / 1e9}' "/proc/$1/task/$1/schedstat"; }
# CPU seconds of the whole gateway, every thread.
process_cpu() { awk -v t="$ticks" '{printf "%.3f", ($14 + $15) / t}' "/proc/$1/stat"; }
# The Nth refusing address, N from 0: 127.1.0.1 on.
# A list of N entries: refusing addresses, 127.1.0.1 on, one a line; with a second argument,
# two of them are the healthy controllers, at the head and in the middle.
list_file() {
  awk -v n="$1" -v healthy="${2:-}" 'BEGIN {
    if (healthy) { printf "127.0.10.1\r\n"; n -= 2 }
    for (i = 0; i < n; i++) {
      if (healthy && i == int(n / 2)) printf "127.0.10.2\r\n"
      printf "127.1.%d.%d\r\n", int(i / 250), i % 250 + 1
    }
  }'
}

cd "$work"
cat > healthy.ini <<INI
[controller]
address = 127.0.10.1
port = 0
first-slave = 0
slaves = 2

[controller]
address = 127.0.10.2
port = 0
first-slave = 2
slaves = 2
INI
"$build/controller-sim" --config healthy.ini --ready-file healthy.ready >/dev/null 2>healthy.log &
pids+=($!)
port=$(wait_port healthy.ready 20) || { echo "simulator did not start"; exit 1; }

# Starts the gateway in directory $1 with the list file already there, into $gw; a Modbus
# client stays connected until the auto-start has seen it, so the polling begins.
start_gateway() {
  local dir=$1 mport
  mport=$(free_port)
  printf '%s\r\n100\r\n2000\r\n5000\r\n%s\r\n127.0.0.1\r\n0\r\n' "$port" "$mport" > "$dir/Pelvan.txt"
  cp "$dir/PelvanIPall.txt" "$dir/adresListIPall.txt"
  cp "$root/data/demo/ConfigModBusSlave.txt" "$dir/"
  (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$build/Pelvan" >gateway.log 2>&1) &
  gw=$!
  pids+=($gw)
  for _ in $(seq 100); do
    mbpoll -m tcp -a 1 -r 1 -c 1 -1 -p "$mport" 127.0.0.1 >/dev/null 2>&1 && break
    sleep 0.3
  done
  timeout 5 mbpoll -m tcp -a 1 -r 1 -c 1 -l 500 -p "$mport" 127.0.0.1 >/dev/null 2>&1
}

stop_gateway() {
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

head_requests() { grep -c '127\.0\.10\.1:[0-9]* request' healthy.log; }

printf '%8s %14s %18s %14s\n' entries "pass (s)" "CPU/failed turn" "all refusing"
for n in "${sizes[@]}"; do
  dir="$work/list-$n"; mkdir -p "$dir"
  list_file "$n" healthy > "$dir/PelvanIPall.txt"
  start_gateway "$dir"
  # The first request at the head starts the first whole pass.
  seen=$(head_requests)
  deadline=$(( $(date +%s) + 60 ))
  while [ "$(head_requests)" -eq "$seen" ] && [ "$(date +%s)" -lt $deadline ]; do sleep 0.01; done
  seen=$(head_requests)
  t0=$(now); c0=$(main_cpu "$gw")
  done_passes=0
  deadline=$(( $(date +%s) + pass_seconds ))
  while [ $done_passes -lt "$passes" ] && [ "$(date +%s)" -lt $deadline ]; do
    sleep 0.01
    r=$(head_requests)
    [ "$r" -gt "$seen" ] || continue
    done_passes=$((done_passes + r - seen)); seen=$r
    t1=$(now); c1=$(main_cpu "$gw")
  done
  stop_gateway "$gw"
  if [ $done_passes -eq 0 ]; then
    pass="none in ${pass_seconds}s"; per_turn="-"
  else
    pass=$(awk -v a="$t0" -v b="$t1" -v k=$done_passes 'BEGIN {printf "%.3f", (b - a) / k}')
    per_turn=$(awk -v a="$c0" -v b="$c1" -v k=$done_passes -v n="$n" \
      'BEGIN {printf "%.1f us", (b - a) / (k * (n - 2)) * 1e6}')
  fi

  # The same refusing addresses alone: the share of a core while nothing answers.
  dir="$work/refusing-$n"; mkdir -p "$dir"
  list_file "$n" > "$dir/PelvanIPall.txt"
  start_gateway "$dir"
  sleep 2  # the cycle's first pass
  a=$(process_cpu "$gw"); t0=$(now)
  sleep $share_seconds
  b=$(process_cpu "$gw"); t1=$(now)
  stop_gateway "$gw"
  share=$(awk -v a="$a" -v b="$b" -v s="$t0" -v e="$t1" 'BEGIN {printf "%.1f %%", (b - a) / (e - s) * 100}')

  printf '%8s %14s %18s %14s   (%d passes)\n' "$n" "$pass" "$per_turn" "$share" "$done_passes"
done
echo "logs in $work"
