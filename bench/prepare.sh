#!/usr/bin/env bash
# Builds the benchmark programs (the target "benchmarks", which the test build
# leaves out) into BUILD_DIR (the first argument, else $BUILD_DIR, else build),
# configuring that folder first when it holds no build. Further arguments name
# more targets to build. The bench scripts run it before timing anything.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
[ $# -eq 0 ] || shift
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" --target benchmarks "$@" >/dev/null
