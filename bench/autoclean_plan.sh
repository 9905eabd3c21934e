#!/usr/bin/env bash
# The Auto Clean plan of a Downloads folder (vantoro-autoclean-plan: the
# untouched test, each candidate's newest change capped at 20,000 entries,
# then the sizes of what is picked) side by side with `find DIR -printf
# '%T@\n'` over the same folder, in one hyperfine run. Downloads holds 50
# folders: 25 of 25,000 files, which the capped walk gives up on, and 25 of
# 100 files, which it picks. Prints find's time over ours (goal: at least 1).
# Usage: bench/autoclean_plan.sh [build-dir]   (needs a build with the UI)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/vantoro-autoclean-plan"
[ -x "$BIN" ] || { echo "build vantoro-autoclean-plan first (cmake --build $BUILD_DIR --target vantoro-autoclean-plan)"; exit 1; }
. bench/tree.sh
WORK=$(mktemp -d /tmp/vantoro-autoclean-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DL="$WORK/Downloads"

python3 - "$DL" <<'PY'
import os, sys
dl = sys.argv[1]
for f in range(50):
    big = f % 2 == 0
    d = os.path.join(dl, f"folder {f:02}")
    for s in range(25 if big else 1):
        sub = os.path.join(d, f"s{s:02}")
        os.makedirs(sub)
        for i in range(999 if big else 99):
            with open(os.path.join(sub, f"f{i}"), "wb") as out:
                out.write(b"" if big else b"x")
PY
echo "Downloads: $(find "$DL" -mindepth 1 -maxdepth 1 | wc -l) folders, $(find "$DL" -mindepth 1 | wc -l) entries"
out=$(HOME=$WORK "$BIN")
echo "plan: $out"
[ "${out%% items*}" = 25 ] || { echo "the plan should pick the 25 small folders"; exit 1; }

JSON="$WORK/result.json"
machine_load
HOME=$WORK hyperfine -N --warmup 3 --runs 15 --export-json "$JSON" \
  -n "AutoClean::plan" "$BIN" \
  -n "find -printf" "find $DL -printf '%T@\n'"
machine_load
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"find -printf / AutoClean::plan = {r['find -printf'] / r['AutoClean::plan']:.2f} (goal: at least 1)")
PY
