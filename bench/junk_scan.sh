#!/usr/bin/env bash
# Junk scan of a generated home with 100,000 cache files, side by side with
# `du -s -B1` of the same folders, in one hyperfine run. Prints the ratio.
# Usage: bench/junk_scan.sh [build-dir]   (needs junk_scan_bench built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
BIN="$BUILD_DIR/bench/junk_scan_bench"
[ -x "$BIN" ] || { echo "build junk_scan_bench first (cmake --build $BUILD_DIR --target junk_scan_bench)"; exit 1; }
WORK=$(mktemp -d /tmp/vantoro-junk-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
HOME_DIR="$WORK/home"

# 200 cache folders x 10 subfolders x 50 files of 1-8 KiB of real bytes.
python3 - "$HOME_DIR" <<'PY'
import os, sys, random
home = sys.argv[1]
rnd = random.Random(7)
names = ["com.apple.Safari", "Google", "com.spotify.client", "com.apple.dt.Xcode", "Homebrew",
         "com.adobe.Photoshop", "com.example.ShipIt", "com.apple.Siri", "electron", "misc"]
blob = os.urandom(8192)
for a in range(200):
    top = os.path.join(home, "Library/Caches", f"{names[a % len(names)]}.{a}")
    for b in range(10):
        d = os.path.join(top, f"d{b}")
        os.makedirs(d, exist_ok=True)
        for c in range(50):
            with open(os.path.join(d, f"f{c}"), "wb") as f:
                f.write(blob[: rnd.randint(1, 8) * 1024])
os.makedirs(os.path.join(home, "Library/Logs"), exist_ok=True)
os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
PY
echo "files: $(find "$HOME_DIR" -type f | wc -l)"

export HOME="$HOME_DIR" XDG_DATA_HOME="$HOME_DIR/.local/share" XDG_CACHE_HOME="$HOME_DIR/.cache"
JSON="$WORK/result.json"
hyperfine --warmup 3 --runs 15 --export-json "$JSON" \
  -n "junk scan" "$BIN" \
  -n "du -s -B1" "du -s -B1 '$HOME_DIR/Library/Caches'"
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["junk scan"] / r["du -s -B1"]
print(f"junk scan / du = {ratio:.2f} (goal: at most 1.5)")
PY
