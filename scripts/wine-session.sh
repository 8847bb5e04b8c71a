# Ends the wine session as a logoff does (WM_QUERYENDSESSION, WM_ENDSESSION to every window).
# Source it (. scripts/wine-session.sh); it defines functions only.

# end_wine_session WINE LOG: runs `WINE wineboot --end-session`, its output in LOG. Under load
# wine sometimes fails to start wineboot at all ("ShellExecuteEx failed"): no window was asked
# anything then, so it is started again, three times at most. False when wineboot failed.
end_wine_session() {
  local status
  for _ in 1 2 3; do
    status=0
    "$1" wineboot --end-session >"$2" 2>&1 || status=$?
    grep -q 'ShellExecuteEx failed' "$2" || return "$status"
    sleep 1
  done
  return 1
}
