# For the scripts that run programs in a scratch folder: source it after setting `name` (the
# script's name, the start of its messages). It makes the folder `$work`, the list `pids` of
# the background programs to end, `finish` (ends them and removes the folder, at exit) and
# `fail TEXT` (says TEXT and every log of `$work`, then exits 1).
work=$(mktemp -d "${TMPDIR:-/tmp}/pelvan-$name-XXXXXX")
pids=()
finish() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "$name: $*"
  for log in "$work"/*.log; do echo "--- ${log##*/}"; cat "$log"; done
  exit 1
}
