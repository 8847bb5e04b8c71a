#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the Debian package need.
# As root the missing ones are installed with apt-get; otherwise the exact line to run is printed.
set -euo pipefail

packages=(cmake g++ make pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          libmodbus-dev mbpoll xvfb xauth fonts-dejavu-core clang-14 libclang-rt-14-dev
          dpkg-dev file iproute2 qt6-serialbus-dev
          g++-mingw-w64-x86-64-posix googletest wine64 fonts-wine nsis)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
