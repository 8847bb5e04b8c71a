#!/usr/bin/env bash
# Checks the layers of src/: no folder but app/ includes a Qt header, and no folder includes a
# header of a folder listed after it (the order of PELVAN_LAYERS in CMakeLists.txt, bottom-up).
# Prints every offending include and exits non-zero when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
layers=($(sed -n 's/^set(PELVAN_LAYERS \(.*\))$/\1/p' CMakeLists.txt))
[ ${#layers[@]} -gt 0 ] || { echo "check-layers: PELVAN_LAYERS not found in CMakeLists.txt"; exit 1; }

declare -A rank home
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
  for h in src/"${layers[$i]}"/*.h; do [ -e "$h" ] && home[$(basename "$h")]=${layers[$i]}; done
done

bad=0
for layer in "${layers[@]}"; do
  for f in src/"$layer"/*.h src/"$layer"/*.cpp; do
    [ -e "$f" ] || continue
    while IFS=: read -r line text; do
      if [[ $text =~ \#include[[:space:]]*\<(Q[A-Za-z]*|Qt[A-Za-z]*/)[^\>]*\> && $layer != app ]]; then
        echo "$f:$line: a Qt header in the core: $text"; bad=1
      elif [[ $text =~ \#include[[:space:]]*\"([^\"]+)\" ]]; then
        target=${home[${BASH_REMATCH[1]}]:-}
        if [ -n "$target" ] && [ "${rank[$target]}" -gt "${rank[$layer]}" ]; then
          echo "$f:$line: $layer/ includes a header of $target/, a layer above it: $text"; bad=1
        fi
      fi
    done < <(grep -n '#include' "$f")
  done
done
[ $bad -eq 0 ] && echo "layers: ${layers[*]} (bottom-up): no include upward, Qt only in app/"
exit $bad
