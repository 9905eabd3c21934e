#!/usr/bin/env bash
# The Uninstaller's load of the apps of Linux (AppScanner::linuxApps) in a
# generated home with 200 apps, 100 AppImages run by desktop entries and 100
# Flatpak apps, side by side with "flatpak list" plus a read of every desktop
# entry, in one hyperfine run. Prints the ratio (goal: at most 1.5). Without
# flatpak on this machine, both sides run the recorded-output stand-in of
# tests/fixtures/Flatpak over a generated list (the script says so).
# Usage: bench/linux_apps.sh [build-dir]   (needs linux_apps_bench built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/linux_apps_bench"
[ -x "$BIN" ] || { echo "build linux_apps_bench first (cmake --build $BUILD_DIR --target linux_apps_bench)"; exit 1; }
. bench/tree.sh
WORK=$(mktemp -d /tmp/vantoro-linux-apps-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" XDG_CONFIG_HOME="$WORK/home/.config" \
  XDG_CACHE_HOME="$WORK/home/.cache"
ENTRIES="$XDG_DATA_HOME/applications"
mkdir -p "$ENTRIES" "$HOME/Applications"

# 100 AppImages of 64 KiB to 4 MiB, each with its entry; 100 other entries of packaged programs.
python3 - "$HOME/Applications" "$ENTRIES" <<'PY'
import os, sys, random
apps, entries = sys.argv[1], sys.argv[2]
rnd = random.Random(7)
blob = os.urandom(4 << 20)
for a in range(100):
    image = os.path.join(apps, f"Tool{a:03}-1.{a}.0-x86_64.AppImage")
    with open(image, "wb") as f:
        f.write(blob[: rnd.randint(64 << 10, 4 << 20)])
    os.chmod(image, 0o755)
    with open(os.path.join(entries, f"appimagekit-tool{a:03}.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Tool {a:03}\nExec={image} %U\n"
                f"Icon=appimagekit-tool{a:03}\nX-AppImage-Version=1.{a}.0\n")
    with open(os.path.join(entries, f"org.example.Packaged{a:03}.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Packaged {a:03}\nExec=/usr/bin/packaged{a:03}\n")
PY

if command -v flatpak >/dev/null && [ "$(flatpak list --app | wc -l)" -ge 100 ]; then
  echo "flatpak: the machine's own, $(flatpak list --app | wc -l) apps"
else
  echo "flatpak: none with 100 apps here; the stand-in of tests/fixtures/Flatpak answers with 100 generated rows"
  export FLATPAK_STANDIN="$WORK/flatpak"
  mkdir -p "$FLATPAK_STANDIN/bin"
  cp tests/fixtures/Flatpak/flatpak "$FLATPAK_STANDIN/bin/"
  for a in $(seq -w 0 99); do
    printf 'org.example.App%s\tApp %s\t2.%s\tflathub\t%s\t%s MB\n' "$a" "$a" "$a" \
      "$([ $((10#$a % 2)) = 0 ] && echo user || echo system)" "$((10#$a + 1))"
  done >"$FLATPAK_STANDIN/list.txt"
  export PATH="$FLATPAK_STANDIN/bin:$PATH"
fi
"$BIN"

JSON="$WORK/result.json"
BASE="flatpak list --app --columns=application,name,version,origin,installation,size >/dev/null; \
find '$ENTRIES' -name '*.desktop' -exec cat {} + >/dev/null"
machine_load
hyperfine -N --warmup 3 --runs 20 --export-json "$JSON" \
  -n "AppScanner::linuxApps" "$BIN" \
  -n "flatpak list + entries" "sh -c \"$BASE\""
machine_load
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"AppScanner::linuxApps / (flatpak list + entries) = "
      f"{r['AppScanner::linuxApps'] / r['flatpak list + entries']:.2f} (goal: at most 1.5)")
PY
