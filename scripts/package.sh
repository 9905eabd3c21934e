#!/usr/bin/env bash
# Builds the Debian package into ./build (or $BUILD_DIR): vantoro_<version>_<arch>.deb.
# The build is configured for /usr, where the package installs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr "$@"
rm -f "$BUILD_DIR"/vantoro_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/vantoro_*.deb
