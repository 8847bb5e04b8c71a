#!/usr/bin/env bash
# End-to-end on Windows: build-windows/Pelvan.exe under wine, in a folder with a Polish name
# holding an address list and a ConfigModBusSlave.txt saved in Windows-1250, polls the Linux
# controller simulator on loopback beside the Linux gateway (build/Pelvan) in a folder of its
# own; mbpoll reads registers 0..18 of every unit from both, which must be equal and live.
# Pelvan.exe shows its window (on the caller's display, or on an Xvfb display of its own); the
# end of the session (a logoff: WM_QUERYENDSESSION, WM_ENDSESSION, as wineboot --end-session
# sends them) ends it while it polls, asking nothing: exit 0, Pelvan.txt saved. Uses the caller's WINEPREFIX. On failure it prints what the
# programs said.
set -uo pipefail
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$@"
root=$(cd "$(dirname "$0")/.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=${WINEDEBUG:--all}
name=windows-e2e
. "$root/scripts/scratch-work.sh"
windows="$work/Zakład ciepłowniczy"
linux="$work/linux"
mkdir -p "$windows" "$linux"
# Registers 0..18 of `unit` at `port`, one "[n]: value" per line; empty when unreadable.
registers() { mbpoll -m tcp -p "$2" -a "$1" -r 1 -c 19 -1 -q 127.0.0.1 2>/dev/null | grep '^\['; }

# Three controllers of fixed readings (no drift): record types V, T over two lines, c with
# under- and over-range channels and a missing sensor; slave 6 is nobody's.
cat > "$work/plant.ini" <<'INI'
[controller]
address = 127.0.77.2
port = 0
first-slave = 0
slaves = 3
type = V
cold-junction = 24.5
temperature = 180
slave-step = 40
channel-step = 2.5

[controller]
address = 127.0.77.3
port = 0
first-slave = 3
slaves = 2
type = T
lines = 2
temperature = 65
channel.16 = none

[controller]
address = 127.0.77.4
port = 0
first-slave = 5
slaves = 1
type = c
cold-junction = 23.4
temperature = 350
channel.1 = under
channel.2 = over
INI
"$root/build/controller-sim" --config "$work/plant.ini" --quiet --ready-file "$work/sim.ready" \
  >"$work/simulator.log" 2>&1 &
pids+=($!)
. "$root/scripts/ports.sh"
. "$root/scripts/wine-session.sh"
controllerPort=$(wait_port "$work/sim.ready" 10) || fail "the controller simulator did not start"

linuxPort=$(free_port)
windowsPort=$(free_port)
while [ "$windowsPort" = "$linuxPort" ]; do windowsPort=$(free_port); done
for dir in "$linux" "$windows"; do
  port=$linuxPort
  [ "$dir" = "$windows" ] && port=$windowsPort
  printf '127.0.77.2\r\n127.0.77.3\r\n127.0.77.4\r\n' >"$dir/adresListIPall.txt"
  # Calibration with Polish words, saved in Windows-1250: "piec łukowy, Łódź".
  printf 'slave 1 dT 0.5 sB 1.02 piec \xb3ukowy, \xa3\xf3d\x9f\r\nk 3 sB 0.998 sC 0.15\r\n' \
    >"$dir/ConfigModBusSlave.txt"
  # LF line ends: the gateway writes CR LF, so the file shows that it was saved.
  printf '%s\n100\n2000\n5000\n%s\n127.0.0.1\n0\n' "$controllerPort" "$port" >"$dir/Pelvan.txt"
done
cp "$root/build-windows/Pelvan.exe" "$windows/"

(cd "$linux" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$root/build/Pelvan" >"$work/linux-gateway.log" 2>&1) &
pids+=($!)
(cd "$windows" && exec "$wine" Pelvan.exe >"$work/windows-gateway.log" 2>&1) &
windowsPid=$!
pids+=($windowsPid)
# A Modbus client reads once from each as soon as it serves; the auto-start counts a client that
# connected since its previous check, so both start polling.
for port in "$linuxPort" "$windowsPort"; do
  (for _ in $(seq 60); do mbpoll -m tcp -p "$port" -a 0 -r 1 -c 1 -1 -q 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.5; done) &
  pids+=($!)
done

# Both serve live values (unit 0, channel 1 above the no-value code), then the same ones.
live() { registers 0 "$1" | head -1 | grep -qv -- '-1000'; }
for _ in $(seq 120); do live "$linuxPort" && live "$windowsPort" && break; sleep 0.5; done
live "$linuxPort" || fail "the Linux gateway serves no live value"
live "$windowsPort" || fail "Pelvan.exe serves no live value"
# The cold junctions' averages settle over ten records: the two agree once both have read as
# many, within 60 s.
differing() {
  for unit in 0 1 2 3 4 5 6; do
    expected=$(registers "$unit" "$linuxPort")
    got=$(registers "$unit" "$windowsPort")
    if [ "$(wc -l <<<"$expected")" -ne 19 ] || [ "$got" != "$expected" ]; then
      echo "unit $unit differs: Linux:
$expected
Windows:
$got"
      return 0
    fi
  done
  return 1
}
for _ in $(seq 120); do differing >/dev/null || break; sleep 0.5; done
difference=$(differing) && fail "$difference"
echo "units 0..6: registers 0..18 equal on both (unit 1 channel 1: $(registers 1 "$windowsPort" | head -1))"

# The diagnostic registers from Pelvan.exe: unit 0 live from the first controller, polling
# running, the heartbeat moving.
words() { mbpoll -m tcp -p "$windowsPort" -a "$1" -r "$2" -c "$3" -1 -q 127.0.0.1 2>/dev/null | grep '^\[' | awk '{print $2}' | tr '\n' ' '; }
block=$(words 0 4097 8)
read -r state _ _ _ position _ <<<"$block"
[ "$state" = 0 ] && [ "$position" = 1 ] || fail "Pelvan.exe: registers 4096..4103 of unit 0 are: $block"
first=$(words 0 8193 2)
sleep 1.5
second=$(words 0 8193 2)
[ "${first#* }" = "1 " ] || fail "Pelvan.exe: register 8193 is not 1 (polling): $first"
[ "${first%% *}" != "${second%% *}" ] || fail "Pelvan.exe: the heartbeat 8192 did not move: $first, then $second"
echo "diagnostic registers from Pelvan.exe: unit 0 block $block; heartbeat ${first%% *}, then ${second%% *}"

# A logoff while it polls (the operator's close would ask first whether to end the gateway).
end_wine_session "$wine" "$work/endsession.log" || fail "wineboot could not end the session"
for _ in $(seq 100); do kill -0 "$windowsPid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$windowsPid" 2>/dev/null && fail "Pelvan.exe still runs 10 s after the session ended"
wait "$windowsPid"
status=$?
[ "$status" -eq 0 ] || fail "Pelvan.exe exited with $status at the session's end"
grep -q $'\r$' "$windows/Pelvan.txt" || fail "Pelvan.txt was not saved at the session's end"
echo "session ended while polling: Pelvan.exe ended with status 0, Pelvan.txt saved"
