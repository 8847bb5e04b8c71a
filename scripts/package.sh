#!/usr/bin/env bash
# Builds the Debian package build/pelvan_<version>_amd64.deb (see packaging/): the gateway, the
# controller simulator, the live table, the systemd unit pelvan.service and the example files.
# Prints the package's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The package installs under /usr; the unit is made for that prefix.
if ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' build/CMakeCache.txt 2>/dev/null; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
scripts/build.sh Pelvan controller-sim pelvan-live >/dev/null
(cd build && cpack -G DEB >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/CPackConfig.cmake)
package="build/pelvan_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "package.sh: $package was not made" >&2; exit 1; }
echo "$package"
