#!/usr/bin/env bash
# Tests the Debian package without installing it on this machine. Builds it (scripts/package.sh),
# checks its file list and its dependencies, unpacks it into a scratch root and runs its
# maintainer scripts against that root (DPKG_ROOT): the commands that would change this
# machine's users, file owners or services (adduser, deluser, delgroup, getent, chown, systemctl)
# are replaced there by recorders on PATH, whose calls are checked. Then, in the working directory
# postinst made, the installed gateway runs headless and polls the installed controller simulator
# on loopback; mbpoll and the installed live table read its Modbus server; SIGTERM must end it
# with status 0 after it saved Pelvan.txt. Last: upgrade, removal and purge keep or remove the
# operator's files, and systemd-analyze verifies the unit where it is installed.
# Connects only to loopback. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

readonly STARTUP_DEADLINE_S=20   # until the Modbus port listens (the server starts 4.5 s in)
readonly POLLING_DEADLINE_S=40   # until a polled value is served (auto-start, then one pass)
readonly SIM_ADDRESS=127.0.90.1   # this test's own loopback address
readonly SIM_SLAVE=3
readonly SIM_TEMPERATURE=21.5   # type T shows every tenths
readonly SIM_TENTHS=215
readonly FREE_PORT_FIRST=20000   # below the kernel's ephemeral ports
readonly FREE_PORT_LAST=32000

tmp=$(mktemp -d)
pids=()
cleanup() {
  {
    for pid in "${pids[@]}"; do kill -KILL "$pid" || true; done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
  } 2>/dev/null  # no job notices for the tools killed here
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "package test: FAIL: $*" >&2; exit 1; }
ok() { echo "package test: ok: $*"; }
# True while `seconds` have not passed since `since` (an earlier $SECONDS).
before() { [ $((SECONDS - $1)) -lt "$2" ]; }

package=$(scripts/package.sh | tail -1)
ok "built $package ($(stat -c %s "$package") bytes)"

# --- the package's contents and control data ---------------------------------------------------
expected_files="./usr/bin/Pelvan
./usr/bin/controller-sim
./usr/bin/pelvan-live
./usr/lib/systemd/system/pelvan.service
./usr/share/applications/pelvan.desktop
./usr/share/doc/pelvan/README.md
./usr/share/doc/pelvan/controller-sim.md
./usr/share/doc/pelvan/example-plant.ini
./usr/share/icons/hicolor/256x256/apps/pelvan.png
./usr/share/pelvan/examples/ConfigModBusSlave.txt
./usr/share/pelvan/examples/adresListIPall.txt"
listing=$(dpkg-deb -c "$package")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
[ "$files" = "$(sort <<<"$expected_files")" ] ||
  fail "file list differs from the expected one:
$(diff <(sort <<<"$expected_files") <(echo "$files") || true)"
outside=$(awk '$6 !~ /^\.\/usr\// || $2 != "root/root" { print }' <<<"$listing")
[ -z "$outside" ] || fail "entries outside /usr or not owned by root: $outside"
for f in ./usr/bin/Pelvan ./usr/bin/controller-sim ./usr/bin/pelvan-live; do
  grep -q "^-rwxr-xr-x .* $f\$" <<<"$listing" || fail "$f is not mode 755"
done
ok "file list: ${expected_files//$'\n'/ }"

depends=$(dpkg-deb -f "$package" Depends)
for need in adduser libqt6core6 libqt6gui6 libqt6widgets6 libmodbus5; do
  grep -qw "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
if grep -Eiq 'gtest|gmock|benchmark' <<<"$depends"; then fail "Depends names a test library: $depends"; fi
ok "Depends: $depends"

root=$tmp/root
control=$tmp/control
dpkg-deb -x "$package" "$root"
dpkg-deb -e "$package" "$control"
for script in postinst prerm postrm; do
  [ -x "$control/$script" ] || fail "maintainer script $script missing or not executable"
done
needed() { objdump -p "$root/usr/bin/$1" | awk '$1 == "NEEDED" { print $2 }'; }
if needed Pelvan | grep -Eq 'modbus|gtest|gmock|benchmark'; then fail "Pelvan links: $(needed Pelvan)"; fi
for tool in controller-sim pelvan-live; do
  if needed "$tool" | grep -Eq 'Qt|gtest|gmock|benchmark'; then fail "$tool links: $(needed "$tool")"; fi
done
ok "the executables link no test library; only pelvan-live links libmodbus"

# --- maintainer scripts against the scratch root ----------------------------------------------
# Recorders: each call is appended to $calls; adduser and deluser/delgroup keep a small user
# table that the getent recorder answers from.
fakebin=$tmp/fakebin
calls=$tmp/calls
users=$tmp/users
mkdir -p "$fakebin"
: >"$calls"
: >"$users"
for cmd in adduser deluser delgroup chown systemctl; do
  cat >"$fakebin/$cmd" <<EOF
#!/bin/sh
echo "$cmd \$*" >>"$calls"
case $cmd in
  adduser) for last; do :; done; echo "passwd \$last" >>"$users"; echo "group \$last" >>"$users" ;;
  deluser) for last; do :; done; sed -i "/^passwd \$last\\\$/d" "$users" ;;
  delgroup) for last; do :; done; sed -i "/^group \$last\\\$/d" "$users" ;;
esac
EOF
done
cat >"$fakebin/getent" <<EOF
#!/bin/sh
echo "getent \$*" >>"$calls"
grep -qx "\$1 \$2" "$users" && echo "\$2:x:999:999::/var/lib/pelvan:/usr/sbin/nologin"
EOF
chmod +x "$fakebin"/*
maintainer() { env PATH="$fakebin:$PATH" DPKG_ROOT="$root" sh "$control/$1" "${@:2}"; }

maintainer postinst configure
work=$root/var/lib/pelvan
grep -q '^adduser --system --group --home /var/lib/pelvan --no-create-home --shell /usr/sbin/nologin .* pelvan$' "$calls" ||
  fail "postinst did not create the system user: $(cat "$calls")"
[ "$(stat -c %a "$work")" = 750 ] || fail "working directory mode $(stat -c %a "$work"), not 750"
for f in "" /adresListIPall.txt /ConfigModBusSlave.txt; do
  grep -qx "chown pelvan:pelvan /var/lib/pelvan$f" <(sed "s|$root||" "$calls") ||
    fail "postinst did not give /var/lib/pelvan$f to pelvan"
done
for f in adresListIPall.txt ConfigModBusSlave.txt; do
  cmp -s "$work/$f" "$root/usr/share/pelvan/examples/$f" || fail "postinst did not copy the example $f"
done
if grep -q '^systemctl' "$calls"; then fail "postinst called systemctl for a scratch root"; fi
ok "postinst: system user, /var/lib/pelvan (750) with the example files, no systemctl"

# --- the installed gateway, headless, polling the installed simulator -------------------------
sim_out=$tmp/sim.out
"$root/usr/bin/controller-sim" --address "$SIM_ADDRESS" --port 0 --first-slave "$SIM_SLAVE" \
  --slaves 1 --type T --temperature "$SIM_TEMPERATURE" --quiet >"$sim_out" 2>"$tmp/sim.err" &
pids+=($!)
since=$SECONDS
until grep -qx ready "$sim_out"; do
  before "$since" "$STARTUP_DEADLINE_S" || fail "the simulator did not start: $(cat "$tmp/sim.err")"
  sleep 0.1
done
sim_port=$(sed -n "s/^listening $SIM_ADDRESS:\([0-9]*\)\$/\1/p" "$sim_out")

listening() { [ -n "$(ss -Htln "sport = :$1")" ]; }
modbus_port=
for candidate in $(shuf -i "$FREE_PORT_FIRST-$FREE_PORT_LAST" -n 50); do
  if ! listening "$candidate"; then modbus_port=$candidate; break; fi
done
[ -n "$modbus_port" ] || fail "no free port found"

# What an operator puts there: the plant's address list and the settings (LF line ends; the
# gateway writes CR LF, which shows that it saved them).
echo "$SIM_ADDRESS" >"$work/adresListIPall.txt"
printf '%s\n' "$sim_port" 100 2000 5000 "$modbus_port" "$SIM_ADDRESS" 0 >"$work/Pelvan.txt"
mkdir -m 700 "$tmp/runtime"
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$tmp/runtime" \
  "$root/usr/bin/Pelvan") 2>"$tmp/gateway.err" &
gateway=$!
pids+=("$gateway")
since=$SECONDS
until listening "$modbus_port"; do
  kill -0 "$gateway" 2>/dev/null || fail "the gateway ended: $(cat "$tmp/gateway.err")"
  before "$since" "$STARTUP_DEADLINE_S" || fail "port $modbus_port does not listen: $(cat "$tmp/gateway.err")"
  sleep 0.1
done
grep -q 'bramka działa bez okna' "$tmp/gateway.err" || fail "the gateway did not say it runs headless"
read_registers=$(mbpoll -m tcp -p "$modbus_port" -a 0 -r 1 -c 19 -1 127.0.0.1) ||
  fail "mbpoll could not read: $read_registers"
[ "$(grep -c '^\[[0-9]*\]:' <<<"$read_registers")" = 19 ] || fail "mbpoll read: $read_registers"
ok "the installed gateway listens on 127.0.0.1:$modbus_port, mbpoll read 19 registers of unit 0"

# The live table stays connected, so the auto-start begins polling.
"$root/usr/bin/pelvan-live" --port "$modbus_port" --units "$SIM_SLAVE-$SIM_SLAVE" >"$tmp/live.out" 2>&1 &
pids+=($!)
since=$SECONDS
value=
until [ "$value" = "$SIM_TENTHS" ] && grep -q "$SIM_TEMPERATURE" "$tmp/live.out"; do
  before "$since" "$POLLING_DEADLINE_S" ||
    fail "no polled value served (last read: '$value'): $(tail -5 "$tmp/gateway.err")"
  sleep 0.2
  value=$(mbpoll -m tcp -p "$modbus_port" -a "$SIM_SLAVE" -r 1 -c 1 -1 127.0.0.1 2>/dev/null |
    sed -n 's/^\[1\]:[[:space:]]*[0-9]*[[:space:]]*(\(-\{0,1\}[0-9]*\))$/\1/p; s/^\[1\]:[[:space:]]*\([0-9]*\)$/\1/p')
done
ok "the gateway polled the simulator: unit $SIM_SLAVE channel 1 reads $value, the live table shows $SIM_TEMPERATURE"

stop_timeout=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)s$/\1/p' "$root/usr/lib/systemd/system/pelvan.service")
[ -n "$stop_timeout" ] || fail "the unit sets no TimeoutStopSec in seconds"
stop_start=$(date +%s%N)
kill -TERM "$gateway"
since=$SECONDS
while kill -0 "$gateway" 2>/dev/null; do
  before "$since" "$stop_timeout" || fail "the gateway did not stop within the unit's $stop_timeout s"
  # The zombie stays until waited for; a finished process shows state Z.
  [ "$(ps -o stat= -p "$gateway" 2>/dev/null | cut -c1)" = Z ] && break
  sleep 0.05
done
status=0
wait "$gateway" || status=$?
stop_ms=$((($(date +%s%N) - stop_start) / 1000000))
[ "$status" -eq 0 ] || fail "the gateway exited with status $status: $(cat "$tmp/gateway.err")"
[ "$(sed -n 5p "$work/Pelvan.txt")" = "$modbus_port"$'\r' ] || fail "Pelvan.txt was not saved: $(od -c "$work/Pelvan.txt")"
[ "$(tr -d '\r' <"$work/PelvanIPall.txt")" = "$SIM_ADDRESS" ] || fail "PelvanIPall.txt was not made from the list"
ok "SIGTERM: exit status 0 after ${stop_ms} ms (unit allows ${stop_timeout} s), Pelvan.txt saved"

# --- upgrade, removal, purge ---------------------------------------------------------------------
echo "slave $SIM_SLAVE dT 0" >"$work/ConfigModBusSlave.txt"
cp -a "$work" "$tmp/operator"
: >"$calls"
maintainer postinst configure 1.0.0
diff -r "$tmp/operator" "$work" >/dev/null || fail "an upgrade changed the operator's files"
if grep -q '^adduser' "$calls"; then fail "an upgrade created the user again"; fi
maintainer prerm remove
maintainer postrm remove
diff -r "$tmp/operator" "$work" >/dev/null || fail "removal changed the operator's files"
if grep -q '^deluser' "$calls"; then fail "removal deleted the user"; fi
maintainer postrm purge
[ ! -e "$work" ] || fail "purge left /var/lib/pelvan"
grep -q '^deluser --system .*pelvan$' "$calls" || fail "purge did not delete the user: $(cat "$calls")"
[ ! -s "$users" ] || fail "purge left: $(cat "$users")"
if grep -q '^systemctl' "$calls"; then fail "a maintainer script called systemctl for a scratch root"; fi
ok "upgrade and removal keep /var/lib/pelvan as the operator left it; purge removes it and the user"

# --- the unit -------------------------------------------------------------------------------------
if command -v systemd-analyze >/dev/null; then
  # The unit as installed, its executable taken from the scratch root (this machine has none).
  unit=$tmp/unit/pelvan.service
  mkdir -p "$tmp/unit"
  sed "s|^ExecStart=/usr/bin/Pelvan\$|ExecStart=$root/usr/bin/Pelvan|" \
    "$root/usr/lib/systemd/system/pelvan.service" >"$unit"
  verdict=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify: $verdict"
  # systemd ignores a key it cannot read with only a warning: any word on the unit is an error.
  if grep -q 'pelvan.service' <<<"$verdict"; then fail "systemd-analyze verify: $verdict"; fi
  ok "systemd-analyze verify: ${verdict:-no remark}"
else
  echo "package test: skipped: systemd-analyze verify (systemd-analyze is not installed)"
fi
echo "package test: passed ($((SECONDS - start)) s)"
