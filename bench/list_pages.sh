#!/usr/bin/env bash
# Long lists on their pages (`vantoro-list-pages`, offscreen): the Duplicates
# page with 10,000 sets of three copies (30,000 copy rows), Large & Old Files
# with 50,000 files, the cleaning history with 100,000 items recorded (the
# store keeps the newest 20,000) and System Junk with 30,000 items in 10 open
# categories. Wall time from the model's publication to the
# frame on screen, median of RUNS: the first frame of the whole list (goal
# 100 ms), the frame after ticking one row and after removing one set or file
# (goal one 16 ms frame). No other tool draws these pages: the figures stand alone.
# Usage: bench/list_pages.sh [build-dir]   (SETS, FILES, ITEMS, RUNS, JUNK change the sizes)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
PAGES="$BUILD_DIR/bench/vantoro-list-pages"
[ -x "$PAGES" ] || { echo "build vantoro-list-pages first (cmake --build $BUILD_DIR --target vantoro-list-pages)"; exit 1; }
QT_QPA_PLATFORM=offscreen "$PAGES" "${SETS:-10000}" "${FILES:-50000}" "${ITEMS:-100000}" "${RUNS:-11}" "${JUNK:-30000}" 2> >(grep -v -e 'No thumbnail' -e 'XDG_RUNTIME_DIR' >&2)
