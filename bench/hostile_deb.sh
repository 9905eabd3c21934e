#!/usr/bin/env bash
# Reading a ".deb" file's package name as Old Installers does, for a valid
# package and for a gzip and a zstd package whose first control-archive entry
# expands to gigabytes (12 GiB and 480 GiB of zeros in about 13 and 16 MB):
# the processor time of one read of each (goal: a hostile file refused in
# well under a second, about what a valid one costs).
# Usage: bench/hostile_deb.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/vantoro-hostile-deb"
[ -x "$BIN" ] || { echo "build vantoro-hostile-deb first (cmake --build $BUILD_DIR --target vantoro-hostile-deb)"; exit 1; }
. bench/tree.sh
machine_load
"$BIN" "${2:-5}"
machine_load
