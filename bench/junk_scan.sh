#!/usr/bin/env bash
# Junk scans of two generated homes with 100,000 cache files each, a macOS-shaped
# one (~/Library/Caches) and a Linux one (~/.cache, browsers' and package
# managers' caches, Downloads), side by side with `du -s -B1` of the same
# folders, in one hyperfine run. Prints the two ratios.
# Usage: bench/junk_scan.sh [build-dir]   (needs junk_scan_bench built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
BIN="$BUILD_DIR/bench/junk_scan_bench"
[ -x "$BIN" ] || { echo "build junk_scan_bench first (cmake --build $BUILD_DIR --target junk_scan_bench)"; exit 1; }
WORK=$(mktemp -d /tmp/vantoro-junk-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
HOME_DIR="$WORK/home"
LINUX_HOME="$WORK/linux"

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

# The Linux home: the same 100,000 files spread over the Linux places.
python3 - "$LINUX_HOME" <<'PY'
import os, sys, random
home = sys.argv[1]
rnd = random.Random(7)
tops = [".cache/thumbnails", ".cache/JetBrains", ".cache/spotify", ".cache/fontconfig",
        ".cache/mesa_shader_cache", ".cache/google-chrome", ".cache/mozilla/firefox/p.default/cache2",
        ".cache/pip", ".cache/yarn", ".cache/go-build", ".npm/_cacache", ".cargo/registry/cache",
        ".config/google-chrome/Default/GPUCache", ".cache/misc"]
blob = os.urandom(8192)
for a in range(200):
    top = os.path.join(home, tops[a % len(tops)], f"t{a}")
    for b in range(10):
        d = os.path.join(top, f"d{b}")
        os.makedirs(d, exist_ok=True)
        for c in range(50):
            with open(os.path.join(d, f"f{c}"), "wb") as f:
                f.write(blob[: rnd.randint(1, 8) * 1024])
for name in ["app_1.0_amd64.deb", "Tool.AppImage", "tool.rpm", "driver.run", "notes.txt"]:
    os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
    with open(os.path.join(home, "Downloads", name), "wb") as f:
        f.write(blob)
os.makedirs(os.path.join(home, ".local/state/app"), exist_ok=True)
with open(os.path.join(home, ".local/state/app/log"), "wb") as f:
    f.write(blob)
PY
echo "files: $(find "$HOME_DIR" -type f | wc -l) (macOS-shaped), $(find "$LINUX_HOME" -type f | wc -l) (Linux)"

unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME XDG_STATE_HOME
JSON="$WORK/result.json"
hyperfine -N --warmup 3 --runs 15 --export-json "$JSON" \
  -n "junk scan" "env HOME=$HOME_DIR $BIN" \
  -n "du -s -B1" "du -s -B1 $HOME_DIR/Library/Caches" \
  -n "junk scan, Linux home" "env HOME=$LINUX_HOME $BIN" \
  -n "du -s -B1, Linux home" "du -s -B1 $LINUX_HOME"
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for home in ["", ", Linux home"]:
    ratio = r["junk scan" + home] / r["du -s -B1" + home]
    print(f"junk scan / du{home} = {ratio:.2f} (goal: at most 1.5)")
PY
