#!/usr/bin/env bash
# Soak of the whole gateway: build/Pelvan runs headless in a scratch directory, polling
# controllers of the simulator (two healthy ones, four that misbehave in a new random way
# every epoch: closing mid-reply, slow or silent, malformed headers, junk, no line end, or
# gone), while soak-client's Modbus clients connect, read and leave. Every SAMPLE seconds the
# gateway's resident memory and thread count are taken, and the healthy controllers' request
# lines counted. Fails when a Modbus request went unanswered, the values stopped changing,
# the healthy controllers stopped being polled, the thread count moved or the memory grew
# past its bound after the warm-up. Loopback only.
#
#   bench/soak/run.sh [MINUTES]      (default 10; BUILD_DIR, default build, is the build tree)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
minutes=${1:-10}
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
. "$root/scripts/ports.sh"
sample=10           # seconds between samples
epoch=45            # seconds between changes of the faulty controllers
warmup=60           # seconds before the reference sample of memory and threads
max_growth_kb=1024  # resident memory allowed to grow after the warm-up
stall_samples=6     # samples without a new request line at a healthy controller: stalled

"$root/scripts/deps.sh"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target Pelvan controller-sim soak-client >/dev/null || exit 1

work=$(mktemp -d /tmp/pelvan-soak-XXXXXX)
echo "soak: ${minutes} min in $work"
cd "$work"
pids=()
faulty=""
cleanup() {
  trap - EXIT INT TERM
  for pid in $faulty "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT INT TERM

# Healthy controllers: values that drift, so every poll brings new ones.
cat > healthy.ini <<INI
[controller]
address = 127.0.0.2
port = 0
first-slave = 0
slaves = 4
type = V
temperature = 40
slave-step = 5
drift-amplitude = 5
drift-period = 20

[controller]
address = 127.0.0.3
port = 0
first-slave = 10
slaves = 2
type = v
lines = 2
temperature = 80
drift-amplitude = 3
drift-period = 15
INI
"$build/controller-sim" --config healthy.ini --ready-file healthy.ready >/dev/null 2>healthy.log &
pids+=($!)
port=$(wait_port healthy.ready 20) || { echo "simulator did not start"; exit 1; }

# The faulty controllers: four on 127.0.0.4..7, each with one fault drawn at random.
faults=(
  "close-after-records = 1"
  $'close-after-records = 1\nclose-mid-line = yes'
  "delay = 300"
  "delay = 1500"
  "silent = yes"
  "header = X no header here"
  "header = R 2"
  "header = R 21'C;abc;"
  "header-count = 5"
  "junk-lines = 3"
  "random-bytes = 20"
  "no-line-end = yes"
  "empty-lines = 40"
  "header = R 31'C;200;"
)
epochs=0
# The faulty controllers, or none: the second epoch and one in six of the others have none,
# so the cycle also runs with the list's last addresses unreachable.
start_faulty() {
  epochs=$((epochs + 1))
  if [ $epochs -eq 2 ] || [ $((RANDOM % 6)) -eq 0 ]; then
    faulty=""; echo "epoch: faulty controllers gone"; return
  fi
  : > faulty.ini
  local names=()
  for i in 0 1 2 3; do
    local f=${faults[$((RANDOM % ${#faults[@]}))]}
    names+=("${f%%$'\n'*}")
    printf '[controller]\naddress = 127.0.0.%d\nport = %s\nfirst-slave = %d\nslaves = 3\n%s\n\n' \
      $((4 + i)) "$port" $((20 + 4 * i)) "$f" >> faulty.ini
  done
  echo "epoch: ${names[*]}"
  for _ in 1 2 3 4 5; do
    rm -f faulty.ready
    "$build/controller-sim" --config faulty.ini --ready-file faulty.ready --quiet >/dev/null 2>>faulty.log &
    faulty=$!
    wait_port faulty.ready 10 >/dev/null && return
    kill -TERM "$faulty" 2>/dev/null; wait "$faulty" 2>/dev/null
    faulty=""
    sleep 1
  done
}
stop_faulty() {
  [ -n "$faulty" ] || return 0
  kill -TERM "$faulty" 2>/dev/null; wait "$faulty" 2>/dev/null; faulty=""
}

mport=$(free_port)  # the Modbus port

# Gateway settings: controller port, connect delays, read time-out (ms), Modbus port.
printf '%s\r\n100\r\n300\r\n1000\r\n%s\r\n127.0.0.2\r\n0\r\n' "$port" "$mport" > Pelvan.txt
printf '127.0.0.%s\r\n' 2 3 4 5 6 7 > PelvanIPall.txt
cp PelvanIPall.txt adresListIPall.txt
start_faulty
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$build/Pelvan" >gateway.log 2>&1 &
gateway=$!
pids+=($gateway)

seconds=$((minutes * 60))
"$build/soak-client" --port "$mport" --seconds "$seconds" --clients 4 --units 0-11 \
  --report "$sample" --visitors-after 20 >client.log 2>&1 &
client=$!
pids+=($client)

# The gateway listens 4.5 s after its start; it must have begun polling by its auto-start's end.
for _ in $(seq 300); do
  grep -q ' request ' healthy.log && break
  kill -0 "$gateway" 2>/dev/null || break
  sleep 0.1
done
grep -q ' request ' healthy.log || { echo "FAIL: the gateway did not start polling"; tail -n 5 gateway.log; exit 1; }

printf 'time\trss_kb\tthreads\thealthy_requests\n' > samples.tsv
status=0
elapsed=0
last_requests=0
quiet=0
next_epoch=$epoch
ref_rss=""; ref_threads=""
while [ $elapsed -lt $seconds ]; do
  sleep $sample
  elapsed=$((elapsed + sample))
  if ! kill -0 "$gateway" 2>/dev/null; then echo "FAIL: the gateway ended"; status=1; break; fi
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$gateway/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$gateway/status")
  requests=$(grep -c ' request ' healthy.log)
  printf '%s\t%s\t%s\t%s\n' "$elapsed" "$rss" "$threads" "$requests" >> samples.tsv
  echo "${elapsed}s rss ${rss} kB threads ${threads} healthy requests ${requests}"
  if [ "$requests" -gt "$last_requests" ]; then quiet=0; else quiet=$((quiet + 1)); fi
  if [ $quiet -ge $stall_samples ]; then echo "FAIL: healthy controllers no longer polled"; status=1; break; fi
  last_requests=$requests
  if [ -z "$ref_rss" ] && [ $elapsed -ge $warmup ]; then ref_rss=$rss; ref_threads=$threads; fi
  if [ $elapsed -ge $next_epoch ]; then stop_faulty; start_faulty; next_epoch=$((next_epoch + epoch)); fi
done

[ $status -eq 0 ] || kill -TERM "$client" 2>/dev/null
wait "$client" || { echo "FAIL: soak-client reports unanswered requests or stalled values"; status=1; }
tail -n 1 client.log
first=$(sed -n '2p' samples.tsv)
last=$(tail -n 1 samples.tsv)
echo "start (${warmup}s reference): rss ${ref_rss} kB threads ${ref_threads}"
echo "first sample: $(echo "$first" | cut -f2) kB, $(echo "$first" | cut -f3) threads"
echo "end: rss $(echo "$last" | cut -f2) kB threads $(echo "$last" | cut -f3)"
if [ -n "$ref_rss" ]; then
  end_rss=$(echo "$last" | cut -f2); end_threads=$(echo "$last" | cut -f3)
  [ $((end_rss - ref_rss)) -le $max_growth_kb ] || { echo "FAIL: memory grew by $((end_rss - ref_rss)) kB"; status=1; }
  [ "$end_threads" -eq "$ref_threads" ] || { echo "FAIL: thread count moved"; status=1; }
fi

kill -TERM "$gateway" 2>/dev/null
for _ in $(seq 150); do kill -0 "$gateway" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$gateway" 2>/dev/null; then echo "FAIL: the gateway did not end on SIGTERM"; status=1; fi
wait "$gateway"; gw_status=$?
[ $gw_status -eq 0 ] || { echo "FAIL: the gateway exited with $gw_status"; status=1; }
echo "logs and samples in $work"
[ $status -eq 0 ] && echo "soak passed" || echo "soak FAILED"
exit $status
