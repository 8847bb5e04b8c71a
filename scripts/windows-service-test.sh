#!/usr/bin/env bash
# The Windows service "Pelvan" under wine's service manager, in the caller's WINEPREFIX, as a
# plant PC's administrator sets it up: a silent install with /SERVICE, the service running as
# `sc query Pelvan` shows it and serving the Linux controller simulator's values (on loopback)
# to mbpoll, the window program started in the service's folder saying so and exiting 2, an
# upgrade that stops the service and starts it again, a power cut and boot after which the
# service starts by itself, `sc stop Pelvan` saving Pelvan.txt, an unattended run that fails
# reported as the service's exit code and in the event log, and the uninstaller removing the
# service and keeping the operator's files. Needs no display. On failure it prints what wine,
# the service and the programs said.
#
# Wine ends its service processes, without any control, when its server ends, and the server
# ends a few seconds after the last other process: the test keeps a persistent server for its
# whole run (and ends it, as a power cut ends a PC, to see the boot start the service).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The service's entries in the event log: wine writes those of the error type on this channel.
export WINEDEBUG=-all,err+eventlog
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build-windows/CMakeCache.txt")
setup="$root/build-windows/Pelvan-setup-$version.exe"
name=windows-service-test
. "$root/scripts/scratch-work.sh"
. "$root/scripts/ports.sh"
drive="$WINEPREFIX/drive_c"
programs="$drive/Program Files/Pelvan"
data="$drive/ProgramData/Pelvan"
[ -f "$setup" ] || fail "$setup is missing (scripts/build-windows.sh installer)"

# A wine server that outlives every command; services.exe, started by the first command after
# it, writes what the service writes on wine's channels into services*.log.
boot() {
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
  "$wineserver" -p || fail "wineserver did not start"
  "$wine" sc query Pelvan >>"$work/services$1.log" 2>&1
}
state() { "$wine" sc query Pelvan 2>/dev/null | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
exitCodes() { "$wine" sc query Pelvan 2>/dev/null | sed -n 's/^ *\(WIN32_\|SERVICE_\)EXIT_CODE *: *\([0-9]*\).*/\2/p' | xargs; }
waitState() {
  for _ in $(seq 100); do [ "$(state)" = "$1" ] && return 0; sleep 0.2; done
  return 1
}
channel1() { mbpoll -m tcp -p "$modbusPort" -a 0 -r 1 -c 1 -1 -q 127.0.0.1 2>/dev/null | sed -n 's/^\[1\]:[[:space:]]*//p'; }
# Headless, the first Modbus client starts polling: mbpoll reads until the simulator's value comes.
serves425() {
  for _ in $(seq 60); do [ "$(channel1)" = 425 ] && return 0; sleep 0.5; done
  fail "the service serves '$(channel1)' for channel 1 of slave 0 after $1, not 425"
}
finishService() {
  "$wineserver" -k 2>/dev/null
  finish
}
trap finishService EXIT

boot ""
rm -rf "$data"
mkdir -p "$data"
address=127.0.81.2
"$root/build/controller-sim" --address "$address" --port 0 --slaves 1 --type T --temperature 42.5 \
  --quiet --ready-file "$work/sim.ready" >"$work/simulator.log" 2>&1 &
pids+=($!)
controllerPort=$(wait_port "$work/sim.ready" 10) || fail "the controller simulator did not start"
modbusPort=$(free_port)
printf '%s\r\n' "$address" >"$data/adresListIPall.txt"
printf 'slave 0 sB 1\r\n' >"$data/ConfigModBusSlave.txt"
calibration=$(md5sum <"$data/ConfigModBusSlave.txt")
# LF line ends: the gateway writes CR LF, so the file shows when it was saved.
settings() { printf '%s\n%s\n2000\n5000\n%s\n127.0.0.1\n0\n' "$controllerPort" "$1" "$modbusPort" >"$data/Pelvan.txt"; }
settings 100

"$wine" "$setup" /S /SERVICE >"$work/install.log" 2>&1 || fail "the silent install with /SERVICE failed ($?)"
[ "$(state)" = RUNNING ] || fail "after the install the service is '$(state)', not RUNNING"
"$wine" reg query 'HKLM\System\CurrentControlSet\Services\Pelvan' >"$work/registration.log" 2>&1
grep -q 'ImagePath.*"C:\\Program Files\\Pelvan\\Pelvan.exe" /service' "$work/registration.log" ||
  fail "the service's command line is not Pelvan.exe /service"
grep -q 'Start *REG_DWORD *0x2\b' "$work/registration.log" || fail "the service does not start with the system (Start 2)"
serves425 "the install"
echo "install with /SERVICE: sc query Pelvan says RUNNING, the service serves the simulator's 42.5 degrees as 425"

# The window program in the service's folder, as the Start-menu shortcut starts it.
(cd "$data" && "$wine" "$programs/Pelvan.exe" >"$work/window.log" 2>&1)
status=$?
[ "$status" -eq 2 ] || fail "the window program beside the service exited with $status, not 2"
grep -q 'jako usługa Windows „Pelvan”.*sc stop Pelvan' "$work/window.log" ||
  fail "the window program beside the service did not say how to reach the window"
echo "the window program in the service's folder says that the service runs and how to stop it, exit 2"

# An upgrade while the service runs: stopped before the files are replaced (its settings
# saved), started again after.
"$wine" "$setup" /S >>"$work/install.log" 2>&1 || fail "the upgrade failed ($?)"
[ "$(state)" = RUNNING ] || fail "after the upgrade the service is '$(state)', not RUNNING"
grep -q $'\r$' "$data/Pelvan.txt" || fail "the upgrade did not stop the service in order (Pelvan.txt not saved)"
[ "$(grep -c 'startuje w' "$data/Pelvan-usluga.log")" -eq 2 ] || fail "the upgrade did not start the service again"
serves425 "the upgrade"
echo "upgrade: the service stopped in order, started again, serving"

# A power cut: every process ends at once; at the boot the service starts with wine's service
# manager, nobody logged on.
settings 100
boot "-after-boot"
waitState RUNNING || fail "after the boot the service is '$(state)', not RUNNING"
serves425 "the boot"
echo "power cut and boot: the service started by itself, serving"

time0=$SECONDS
"$wine" sc stop Pelvan >"$work/stop.log" 2>&1 || fail "sc stop Pelvan failed ($?)"
waitState STOPPED || fail "the service is '$(state)' after sc stop Pelvan, not STOPPED"
[ "$(exitCodes)" = "0 0" ] || fail "the stopped service's exit codes are '$(exitCodes)', not 0 0"
grep -q $'\r$' "$data/Pelvan.txt" || fail "sc stop Pelvan did not save Pelvan.txt"
grep -q 'kończy pracę ze statusem 0' "$data/Pelvan-usluga.log" || fail "the service's log does not say it ended"
echo "sc stop Pelvan: STOPPED within $((SECONDS - time0)) s, exit code 0, Pelvan.txt saved"

# A delay that does not convert ends the unattended polling: the service stops with exit code 1
# (ERROR_SERVICE_SPECIFIC_ERROR, 1066), and the error is in the event log and the log file.
settings 1O0
"$wine" sc start Pelvan >"$work/start.log" 2>&1 || fail "sc start Pelvan failed ($?)"
mbpoll -m tcp -p "$modbusPort" -a 0 -r 1 -c 1 -1 -q 127.0.0.1 >/dev/null 2>&1
for _ in $(seq 100); do [ "$(state)" = STOPPED ] && break; mbpoll -m tcp -p "$modbusPort" -a 0 -r 1 -c 1 -1 \
  -q 127.0.0.1 >/dev/null 2>&1; sleep 0.2; done
[ "$(exitCodes)" = "1066 1" ] || fail "the failed service's exit codes are '$(exitCodes)', not 1066 1"
grep -q 'err:eventlog.*1O0' "$work"/services*.log || fail "the event log has no entry naming the bad field's text"
grep -q 'Pelvan, błąd: .*1O0' "$data/Pelvan-usluga.log" || fail "the service's log has no error naming the bad field"
echo "a bad setting: the service stopped with exit code 1, said in the event log and in Pelvan-usluga.log"

"$wine" "$programs/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the silent uninstall failed ($?)"
for _ in $(seq 300); do [ -e "$programs" ] || break; sleep 0.1; done
[ -e "$programs" ] && fail "Program Files\\Pelvan still holds: $(ls "$programs")"
"$wine" sc query Pelvan >"$work/removed.log" 2>&1 && fail "the uninstall left the service registered"
for f in adresListIPall.txt ConfigModBusSlave.txt Pelvan.txt PelvanIPall.txt Pelvan-usluga.log; do
  [ -f "$data/$f" ] || fail "the uninstall removed the operator's $f"
done
[ "$(md5sum <"$data/ConfigModBusSlave.txt")" = "$calibration" ] || fail "the uninstall changed ConfigModBusSlave.txt"
echo "uninstall: the service removed, the operator's files and the service's log kept"
