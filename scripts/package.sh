#!/usr/bin/env bash
# Builds the Debian package into ./build (or $BUILD_DIR): vantoro_<version>_<arch>.deb.
# The build is configured for /usr, where the package installs, and builds
# only what the package holds (the target package-contents): no test, no benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DCMAKE_INSTALL_PREFIX=/usr "$@" \
  >/dev/null
cmake --build "$BUILD_DIR" --target package-contents
rm -f "$BUILD_DIR"/vantoro_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/vantoro_*.deb
