#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
# Tests build without debug information, configured for /usr as the package:
# the package check below reuses the same build and builds nothing twice.
# A compiler warning fails the build, here and in the fuzz build. Both compile
# their sources in batches, which parses the shared headers once a batch.
export BUILD_TYPE=${BUILD_TYPE:-Release}
bash scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr -DVANTORO_WERROR=ON -DVANTORO_UNITY_BUILD=ON
BUILD_DIR=${BUILD_DIR:-build}
if [ -x scripts/fuzz.sh ]; then bash scripts/fuzz.sh -DVANTORO_WERROR=ON -DVANTORO_UNITY_BUILD=ON; fi
status=0
bash scripts/check-format.sh || { echo "C++ files above are not formatted: run clang-format -i on them" >&2; status=1; }
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE live-load || status=1
# Only the tests that read live machine load get one more try when the machine is busy;
# finding none of them is a failure, not a pass.
ctest --output-on-failure -j "$(nproc)" --timeout 600 -L live-load --repeat until-pass:2 --no-tests=error || status=1
cd - >/dev/null
# The Debian package, built, installed, checked and removed again.
bash scripts/test-package.sh || status=1
exit $status
