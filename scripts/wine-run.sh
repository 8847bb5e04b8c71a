#!/usr/bin/env bash
# Runs a Windows program under wine64: the emulator of the Windows build's tests. The prefix is
# the caller's WINEPREFIX (scripts/windows-test.sh makes a fresh one per run); wine's debugging
# channels are off unless WINEDEBUG says otherwise, so what is printed is the program's own.
export WINEDEBUG=${WINEDEBUG:--all}
for wine in wine64 /usr/lib/wine/wine64 wine; do
  command -v "$wine" >/dev/null && exec "$wine" "$@"
done
echo "wine-run: wine64 is not installed (Debian package wine64)" >&2
exit 127
