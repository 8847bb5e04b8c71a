#!/usr/bin/env bash
# Checks the layers of src/. Every include of a header of src/ names its folder ("store/decode.h"),
# so the layer of an include is read from its path: no folder includes a header of a folder listed
# after it (the order of PELVAN_LAYERS in CMakeLists.txt, bottom-up), no file of src/ includes a
# header of its own folder without the folder's name, and only the skin folders include Qt.
# Prints every offending include and exits non-zero when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
layers=($(sed -n 's/^set(PELVAN_LAYERS \(.*\))$/\1/p' CMakeLists.txt))
[ ${#layers[@]} -gt 0 ] || { echo "check-layers: PELVAN_LAYERS not found in CMakeLists.txt"; exit 1; }
qt_layers=" qt "

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

bad=0
for f in $(find src -name '*.h' -o -name '*.cpp' | sort); do
  layer=$(cut -d/ -f2 <<<"$f")
  if [ -z "${rank[$layer]:-}" ]; then
    echo "$f: src/$layer/ is not a layer of PELVAN_LAYERS"; bad=1; continue
  fi
  while IFS=: read -r line text; do
    if [[ $text =~ \#include[[:space:]]*\<(Q[A-Za-z]*|Qt[A-Za-z]*/)[^\>]*\> ]]; then
      if [[ $qt_layers != *" $layer "* ]]; then
        echo "$f:$line: a Qt header outside the Qt skin: $text"; bad=1
      fi
    elif [[ $text =~ \#include[[:space:]]*\"([^\"/]+)/[^\"]+\" ]]; then
      target=${BASH_REMATCH[1]}
      if [ -z "${rank[$target]:-}" ]; then
        echo "$f:$line: includes from $target/, which is not a layer: $text"; bad=1
      elif [ "${rank[$target]}" -gt "${rank[$layer]}" ]; then
        echo "$f:$line: $layer/ includes a header of $target/, a layer above it: $text"; bad=1
      fi
    elif [[ $text =~ \#include[[:space:]]*\"[^\"]+\" ]]; then
      echo "$f:$line: an include without its folder (write \"$layer/...\"): $text"; bad=1
    fi
  done < <(grep -n '#include' "$f")
done
[ $bad -eq 0 ] && echo "layers: ${layers[*]} (bottom-up): no include upward, every include by its path, Qt only in${qt_layers% }"
exit $bad
