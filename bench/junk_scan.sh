#!/usr/bin/env bash
# Junk scans of three generated homes, side by side with `du -s -B1` of the
# same folders: a macOS-shaped one with 100,000 cache files (~/Library/Caches),
# a Linux one with 100,000 cache files (~/.cache, browsers' and package
# managers' caches, toolchains' and apps' caches of the Linux survey, junk that
# only the kind rules find in apps' own folders, 20,000 files of apps' data
# beside it that the kind rules walk past, Downloads), and a small Linux home
# of the same places with about 560 files (a new account's home, where the
# scan's fixed costs show): first on a quiet machine, then with every
# processor kept busy by as many spinning processes as there are processors
# (started and stopped here). The commands run in turn, one run of each per
# round, so a machine that slows down meanwhile slows them alike; the load is
# printed beside every figure. Prints the medians and the two ratios.
# Usage: bench/junk_scan.sh [build-dir]   (needs junk_scan_bench built there; RUNS, default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN=${BIN:-"$BUILD_DIR/bench/junk_scan_bench"}
[ -x "$BIN" ] || { echo "build junk_scan_bench first (cmake --build $BUILD_DIR --target junk_scan_bench)"; exit 1; }
. bench/tree.sh
WORK=$(mktemp -d /tmp/vantoro-junk-bench-XXXXXX)
trap 'stop_spinners; rm -rf "$WORK"' EXIT
HOME_DIR="$WORK/home"
LINUX_HOME="$WORK/linux"
SMALL_HOME="$WORK/small"

# The large homes: 200 cache folders x 10 subfolders x 50 files of 1-8 KiB of real
# bytes, the macOS-shaped one in ~/Library/Caches, the Linux one spread over the
# Linux places; the small one: one folder of 2 x 9 files in each Linux place.
python3 - "$HOME_DIR" "$LINUX_HOME" "$SMALL_HOME" <<'PY'
import os, sys, random
blob = os.urandom(8192)

def write(path, size=len(blob)):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(blob[:size])

def caches(home, tops, count=200, subs=10, files=50):
    rnd = random.Random(7)
    for a in range(count):
        top = os.path.join(home, tops[a % len(tops)] + f".{a}")
        for b in range(subs):
            for c in range(files):
                write(os.path.join(top, f"d{b}", f"f{c}"), rnd.randint(1, 8) * 1024)

mac, linux, small = sys.argv[1], sys.argv[2], sys.argv[3]
caches(mac, ["Library/Caches/" + n for n in
             ["com.apple.Safari", "Google", "com.spotify.client", "com.apple.dt.Xcode", "Homebrew",
              "com.adobe.Photoshop", "com.example.ShipIt", "com.apple.Siri", "electron", "misc"]])
os.makedirs(os.path.join(mac, "Library/Logs"), exist_ok=True)
os.makedirs(os.path.join(mac, "Downloads"), exist_ok=True)

linux_caches = [".cache/thumbnails/t", ".cache/JetBrains/t", ".cache/spotify/t", ".cache/fontconfig/t",
                ".cache/mesa_shader_cache/t", ".cache/google-chrome/t", ".cache/mozilla/firefox/p.default/cache2/t",
                ".cache/pip/t", ".cache/yarn/t", ".cache/go-build/t", ".npm/_cacache/t", ".cargo/registry/cache/t",
                ".config/google-chrome/Default/GPUCache/t", ".cache/misc/t",
                # the surveyed places: toolchains' downloads, apps' caches outside ~/.cache
                "go/pkg/mod/t", ".m2/repository/t", ".npm/_npx/t", ".config/Code/Cache/t", ".config/Code/GPUCache/t",
                ".var/app/org.gnome.Maps/cache/t", "snap/firefox/common/.cache/t",
                ".cache/mozilla/firefox/p.default/startupCache/t",
                # junk only the kind rules find: apps' caches, logs, crash reports, temporary files
                ".config/Quill/Cache/t", ".local/share/Steam/steamapps/shadercache/t", ".nv/GLCache/t",
                ".tessera/logs/t", ".var/app/org.example.Chat/config/Chat/GPUCache/t",
                ".config/Quill/Crashpad/completed/t", ".tessera/tmp/t"]
# Apps' data that the kind rules walk past: games, editor extensions, toolchains.
apps_data = [".local/share/Steam/steamapps/common/game", ".vscode/extensions/ext", ".rustup/toolchains/tc",
             ".config/Quill/User/workspaceStorage/w"]
for home, scale in ((linux, 1), (small, 0)):
    if scale:
        caches(home, linux_caches)
        caches(home, apps_data, count=40)
    else:
        caches(home, linux_caches, count=len(linux_caches), subs=2, files=9)
        caches(home, apps_data, count=len(apps_data), subs=2, files=4)
    os.makedirs(os.path.join(home, ".local/share/flatpak/app/org.gnome.Maps"), exist_ok=True)
    for name in ["app_1.0_amd64.deb", "Tool.AppImage", "tool.rpm", "driver.run", "notes.txt", "debian.iso", "disk.img"]:
        write(os.path.join(home, "Downloads", name))
    write(os.path.join(home, ".local/state/app/log"))
    write(os.path.join(home, ".local/state/app/app.log"))
    write(os.path.join(home, ".local/share/xorg/Xorg.0.log.old"))
PY
echo "files: $(find "$HOME_DIR" -type f | wc -l) (macOS-shaped), $(find "$LINUX_HOME" -type f | wc -l) (Linux)," \
  "$(find "$SMALL_HOME" -type f | wc -l) (small)"

unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME XDG_STATE_HOME
for c in "$HOME_DIR" "$LINUX_HOME" "$SMALL_HOME"; do env HOME="$c" "$BIN"; done  # what each scan finds

# Medians of RUNS rounds, each running every command once in turn after 3 warm-up rounds.
round_trip() {
  python3 - "${RUNS:-15}" "$BIN" "$HOME_DIR" "$LINUX_HOME" "$SMALL_HOME" <<'PY'
import os, statistics, subprocess, sys, time
runs, bin, mac, linux, small = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
# Our scan is given its home in its environment, not through env(1): a second
# program started for ours alone would count against it.
def scan(home):
    return [bin], dict(os.environ, HOME=home)
cmds = {
    "junk scan": scan(mac),
    "du -s -B1": (["du", "-s", "-B1", f"{mac}/Library/Caches"], None),
    "junk scan, Linux home": scan(linux),
    "du -s -B1, Linux home": (["du", "-s", "-B1", linux], None),
    "junk scan, small home": scan(small),
    "du -s -B1, small home": (["du", "-s", "-B1", small], None),
}
times = {name: [] for name in cmds}
for i in range(3 + runs):
    for name, (cmd, env) in cmds.items():
        start = time.perf_counter()
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, check=True)
        if i >= 3:
            times[name].append(time.perf_counter() - start)
for name, t in times.items():
    print(f"  {name:24} median {statistics.median(t) * 1000:7.1f} ms  (min {min(t) * 1000:.1f}, max {max(t) * 1000:.1f})")
for home in ["", ", Linux home", ", small home"]:
    ratio = statistics.median(times["junk scan" + home]) / statistics.median(times["du -s -B1" + home])
    print(f"  junk scan / du{home} = {ratio:.2f} (goal: at most 1.5)")
PY
}
for mode in quiet busy; do
  [ "$mode" = busy ] && start_spinners
  echo "$mode, before: $(machine_load)"
  round_trip
  echo "$mode, after:  $(machine_load)"
  stop_spinners
done
