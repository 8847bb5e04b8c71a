# Port helpers for the scripts and benchmarks that run the controller simulator and the gateway
# on loopback. Source it (. scripts/ports.sh); it defines functions only.

# wait_port FILE SECONDS: waits at most SECONDS for the simulator's ready file FILE (written
# whole by --ready-file) and prints the port of its first "address:port" line; false, printing
# nothing, when the file did not come.
wait_port() {
  local tries=$(($2 * 10))
  while [ ! -s "$1" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
  sed -n '1s/.*://p' "$1"
}

# free_port: a port from 20000 to 31999, below the ephemeral range, that no TCP socket on this
# machine uses now, in any state.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    grep -qi ":$(printf '%04X' "$port") " /proc/net/tcp /proc/net/tcp6 || { echo "$port"; return; }
  done
}
