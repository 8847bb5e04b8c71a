#!/usr/bin/env bash
# The Windows installer under wine, in the caller's WINEPREFIX, as a plant PC's administrator
# uses it: a silent install beside an operator's calibration file, the files where they belong,
# the Start-menu shortcut's target and working directory as Windows' shell reads them from the
# .lnk, a second silent install with /STARTATLOGON that keeps the operator's edited files, the
# installed Pelvan.exe started from the shortcut's folder polling the Linux controller simulator
# on loopback and serving its values to mbpoll, and a silent uninstall that removes the programs,
# shortcuts and entry and keeps the operator's files. Run it under xvfb-run: Pelvan.exe shows a
# window. On failure it prints what wine and the programs said.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=${WINEDEBUG:--all}
# No menu entries of the host's desktop for the shortcuts made here.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build-windows/CMakeCache.txt")
setup="$root/build-windows/Pelvan-setup-$version.exe"
name=windows-installer-test
. "$root/scripts/scratch-work.sh"
drive="$WINEPREFIX/drive_c"
programs="$drive/Program Files/Pelvan"
data="$drive/ProgramData/Pelvan"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelvan'
[ -f "$setup" ] || fail "$setup is missing (scripts/build-windows.sh installer)"
. "$root/scripts/ports.sh"
. "$root/scripts/wine-session.sh"
# "target|working directory" of a shortcut, read from the .lnk file (the shell link format:
# a 76-byte header with the flags at byte 20, the item id list, the link info holding the
# target's local path, then counted strings: description, relative path, working directory).
linkOf() {
  [ -f "$1" ] || return
  local -a b
  read -ra b <<<"$(od -An -v -tu1 "$1" | tr -s ' \n' '  ')"
  local flags=$((b[20] | b[21] << 8)) at=76 target="" folder="" i count hex
  ((flags & 1)) && at=$((at + 2 + (b[at] | b[at + 1] << 8)))
  if ((flags & 2)); then
    for ((i = at + (b[at + 16] | b[at + 17] << 8); b[i] != 0; i++)); do
      printf -v hex '%02x' "${b[i]}"
      target+="\\x$hex"
    done
    at=$((at + (b[at] | b[at + 1] << 8)))
  fi
  local width=$(((flags & 0x80) ? 2 : 1))
  for bit in 4 8 16; do
    ((flags & bit)) || continue
    count=$((b[at] | b[at + 1] << 8))
    at=$((at + 2))
    if ((bit == 16)); then
      for ((i = at; i < at + count * width; i += width)); do
        printf -v hex '%02x' "${b[i]}"
        ((b[i] != 0)) && folder+="\\x$hex"
      done
    fi
    at=$((at + count * width))
  done
  printf '%b|%b\n' "$target" "$folder"
}
expectedLink='C:\Program Files\Pelvan\Pelvan.exe|C:\ProgramData\Pelvan'

# An operator's calibration from an earlier installation: the installer must keep it.
mkdir -p "$data"
printf 'slave 0 sB 1\r\n' >"$data/ConfigModBusSlave.txt"
calibration=$(md5sum <"$data/ConfigModBusSlave.txt")

"$wine" "$setup" /S >"$work/install.log" 2>&1 || fail "the silent install failed ($?)"
for f in Pelvan.exe controller-sim.exe README.md controller-sim.md example-plant.ini Uninstall.exe; do
  [ -f "$programs/$f" ] || fail "the install left no $f in Program Files\\Pelvan"
done
[ -f "$data/adresListIPall.txt" ] && [ ! -s "$data/adresListIPall.txt" ] ||
  fail "no empty adresListIPall.txt in %ProgramData%\\Pelvan"
[ "$(md5sum <"$data/ConfigModBusSlave.txt")" = "$calibration" ] ||
  fail "the install replaced the operator's ConfigModBusSlave.txt"
[ "$(linkOf "$menu/Pelvan.lnk")" = "$expectedLink" ] ||
  fail "the Start-menu shortcut is '$(linkOf "$menu/Pelvan.lnk")', not '$expectedLink'"
[ -e "$menu/StartUp/Pelvan.lnk" ] && fail "start at logon is chosen without /STARTATLOGON"
"$wine" reg query "$entry" /v QuietUninstallString >"$work/registry.log" 2>&1 ||
  fail "no entry in Programs and Features"
echo "install: programs in Program Files\\Pelvan, example files in %ProgramData%\\Pelvan, Start-menu shortcut starting there"

# The operator lists the plant's controllers, then installs again choosing start at logon.
address=127.0.79.2
printf '%s\r\n' "$address" >"$data/adresListIPall.txt"
"$wine" "$setup" /S /STARTATLOGON >>"$work/install.log" 2>&1 || fail "the second silent install failed ($?)"
[ "$(cat "$data/adresListIPall.txt")" = "$address"$'\r' ] || fail "the second install replaced adresListIPall.txt"
[ "$(linkOf "$menu/StartUp/Pelvan.lnk")" = "$expectedLink" ] ||
  fail "the Startup shortcut is '$(linkOf "$menu/StartUp/Pelvan.lnk")', not '$expectedLink'"
echo "install again with /STARTATLOGON: the operator's files kept, Startup shortcut starting in %ProgramData%\\Pelvan"

# The installed gateway, started as its shortcut says, polls the simulator.
"$root/build/controller-sim" --address "$address" --port 0 --slaves 1 --type T --temperature 42.5 \
  --quiet --ready-file "$work/sim.ready" >"$work/simulator.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -f "$work/sim.ready" ] && break; sleep 0.1; done
[ -f "$work/sim.ready" ] || fail "the controller simulator did not start"
modbusPort=$(free_port)
# LF line ends: the gateway writes CR LF, so the file shows that it was saved.
printf '%s\n100\n2000\n5000\n%s\n127.0.0.1\n0\n' "$(sed -n '1s/.*://p' "$work/sim.ready")" "$modbusPort" \
  >"$data/Pelvan.txt"
IFS='|' read -r target folder <<<"$(linkOf "$menu/Pelvan.lnk")"
(cd "$("$wine" winepath -u "$folder" 2>/dev/null)" && exec "$wine" "$target" >"$work/gateway.log" 2>&1) &
gateway=$!
pids+=($gateway)
# A Modbus client connected during the auto-start's checks, polling until it is ended (timeout
# ends its whole process group): polling starts.
timeout 120 bash -c "for _ in \$(seq 60); do mbpoll -m tcp -p $modbusPort -a 0 -r 1 -c 1 -q 127.0.0.1 \
  >/dev/null 2>&1 && break; sleep 0.5; done" &
pids+=($!)
channel1() { mbpoll -m tcp -p "$modbusPort" -a 0 -r 1 -c 1 -1 -q 127.0.0.1 2>/dev/null | sed -n 's/^\[1\]:[[:space:]]*//p'; }
for _ in $(seq 120); do [ "$(channel1)" = 425 ] && break; sleep 0.5; done
[ "$(channel1)" = 425 ] || fail "the installed Pelvan.exe serves '$(channel1)' for channel 1 of slave 0, not 425"
echo "the installed Pelvan.exe, started in %ProgramData%\\Pelvan, serves the simulator's 42.5 degrees as 425"

# Ended as a logoff ends it (WM_QUERYENDSESSION, WM_ENDSESSION), which never asks: a close of
# the window while it polls asks the operator first.
end_wine_session "$wine" "$work/endsession.log"
for _ in $(seq 150); do kill -0 "$gateway" 2>/dev/null || break; sleep 0.1; done
kill -0 "$gateway" 2>/dev/null && fail "the installed Pelvan.exe still runs 15 s after it was asked to end"
wait "$gateway"
status=$?
[ "$status" -eq 0 ] || fail "the installed Pelvan.exe exited with $status"
grep -q $'\r$' "$data/Pelvan.txt" || fail "Pelvan.txt was not saved in %ProgramData%\\Pelvan"

# The uninstaller as Programs and Features starts it: it runs from a copy of itself, so the
# test waits for the programs' folder to go.
"$wine" "$programs/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the silent uninstall failed ($?)"
for _ in $(seq 300); do [ -e "$programs" ] || break; sleep 0.1; done
[ -e "$programs" ] && fail "Program Files\\Pelvan still holds: $(ls "$programs")"
for link in "$menu/Pelvan.lnk" "$menu/StartUp/Pelvan.lnk"; do
  [ -e "$link" ] && fail "the uninstall left ${link#"$drive/"}"
done
"$wine" reg query "$entry" >>"$work/registry.log" 2>&1 && fail "the uninstall left its entry in Programs and Features"
for f in adresListIPall.txt ConfigModBusSlave.txt Pelvan.txt PelvanIPall.txt; do
  [ -f "$data/$f" ] || fail "the uninstall removed the operator's $f"
done
[ "$(md5sum <"$data/ConfigModBusSlave.txt")" = "$calibration" ] || fail "the uninstall changed ConfigModBusSlave.txt"
echo "uninstall: programs, shortcuts and entry removed, the operator's files kept"
