#!/usr/bin/env bash
# The Windows stage of ./test: builds build-windows/, runs its test suites under wine64 in a
# fresh wine prefix (removed afterwards) on an Xvfb display (the window's tests show it), then
# the end-to-end run of scripts/windows-e2e.sh, the installer's test
# (scripts/windows-installer-test.sh) and the Windows service's (scripts/windows-service-test.sh). Says how long it took; exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/build-windows.sh || exit 1
# The Linux programs the end-to-end run sets beside Pelvan.exe.
scripts/build.sh Pelvan controller-sim >/dev/null || exit 1

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelvan-wine-XXXXXX")
export WINEPREFIX WINEDEBUG=-all
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
finish() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap finish EXIT
echo "== wine prefix $WINEPREFIX"
scripts/wine-run.sh wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
# Wine's desktop process of the boot has no display: once it has ended, the next program starts
# one on the Xvfb display it runs on (a window made beside the boot's one fails).
"$wineserver" -w
# Wine lacks the fonts a window of Windows is drawn with until they are in its prefix.
cp /usr/share/wine/fonts/{tahoma,tahomabd,marlett}.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || exit 1

failed=()
echo "== Windows suites under wine (build-windows)"
# One suite at a time (wine's own processes take a share of the cores), each run once: a fault
# that is there fails the run. A test case hung past its bound is stopped and named by the
# suites' watchdog (tests/support/test_watchdog.h).
# A window test that fails keeps a screenshot of the display beside its program and says where.
(cd build-windows && xvfb-run -a -s '-screen 0 1280x1024x24' ctest --output-on-failure) ||
  failed+=(suites)
echo "== Windows end-to-end: Pelvan.exe under wine beside the Linux gateway"
scripts/windows-e2e.sh || failed+=(e2e)
echo "== Windows installer under wine: install, serve from %ProgramData%\\Pelvan, uninstall"
xvfb-run -a scripts/windows-installer-test.sh || failed+=(installer)
echo "== Windows service under wine's service manager: install with /SERVICE, serve, stop, boot, uninstall"
scripts/windows-service-test.sh || failed+=(service)
echo "Windows stage: ${failed[*]:-all passed} in $((SECONDS - start)) s"
[ ${#failed[@]} -eq 0 ]
