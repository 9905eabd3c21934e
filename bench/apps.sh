#!/usr/bin/env bash
# The Uninstaller's first load (AppScanner::apps: find, read each Info.plist,
# measure each bundle) of 100 generated bundles of 1,000 files each, side by
# side with `du -s -B1` of the same bundles, in one hyperfine run. Prints the
# ratio; first checks our bytes against the files' allocated blocks (du also
# counts the folders' own blocks, which FS::size leaves out).
# Usage: bench/apps.sh [build-dir]   (needs apps_bench built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/apps_bench"
[ -x "$BIN" ] || { echo "build apps_bench first (cmake --build $BUILD_DIR --target apps_bench)"; exit 1; }
. bench/tree.sh
WORK=$(mktemp -d /tmp/vantoro-apps-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
ROOT="$WORK/Applications"

# 100 bundles, a third of them one or two folders down; each an Info.plist,
# an executable and 998 resource files of 1-8 KiB in 20 folders.
python3 - "$ROOT" <<'PY'
import os, sys, random, plistlib
root = sys.argv[1]
blob = os.urandom(8192)
rnd = random.Random(11)
for a in range(100):
    where = ["", "Utilities/", "Suites/Office/"][a % 3]
    app = os.path.join(root, f"{where}App {a:03}.app", "Contents")
    os.makedirs(os.path.join(app, "MacOS"))
    with open(os.path.join(app, "Info.plist"), "wb") as f:
        plistlib.dump({"CFBundleIdentifier": f"org.example.app{a}", "CFBundleName": f"App {a:03}"}, f,
                      fmt=plistlib.FMT_BINARY if a % 2 else plistlib.FMT_XML)
    with open(os.path.join(app, "MacOS", "main"), "wb") as f:
        f.write(blob)
    for i in range(998):
        d = os.path.join(app, "Resources", f"r{i % 20}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"f{i}"), "wb") as f:
            f.write(blob[:rnd.randint(1, 8) * 1024])
PY
mapfile -t BUNDLES < <(find "$ROOT" -maxdepth 3 -name '*.app' | sort)
echo "bundles: ${#BUNDLES[@]}, files: $(find "$ROOT" -type f | wc -l)"
ours=$("$BIN" "$ROOT" | sed -n 's/.*apps, \([0-9]*\) bytes/\1/p')
files=$(find "$ROOT" -type f -printf '%b\n' | awk '{s += $1} END {printf "%d", s * 512}')
echo "bytes: ours $ours, the files' blocks $files, du $(du -s -B1 -c "${BUNDLES[@]}" | tail -1 | cut -f1)"
[ "$ours" = "$files" ] || { echo "our byte count differs from the files' blocks"; exit 1; }

LIST="$WORK/bundles.txt"
printf '%s\0' "${BUNDLES[@]}" > "$LIST"
JSON="$WORK/result.json"
machine_load
hyperfine -N --warmup 3 --runs 15 --export-json "$JSON" \
  -n "AppScanner::apps" "$BIN $ROOT" \
  -n "du -s -B1" "du -s -B1 --files0-from=$LIST"
machine_load
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"AppScanner::apps / du = {r['AppScanner::apps'] / r['du -s -B1']:.2f} (goal: at most 1.5)")
PY
