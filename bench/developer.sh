#!/usr/bin/env bash
# The Developer page's Homebrew load (Brew::load: "info --installed
# --json=v2", the size of every package folder, the two dry runs) of a
# generated Homebrew prefix, 300 formulae and 60 casks of about 120 files
# each, with a stand-in brew that prints recorded listings, side by side with
# `du -s -B1` of the same package folders, in one hyperfine run. Prints the
# ratio; first checks our bytes against the files' allocated blocks (du also
# counts the folders' own blocks, which FS::size leaves out).
# Usage: bench/developer.sh [build-dir]   (needs brew_load_bench built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/brew_load_bench"
[ -x "$BIN" ] || { echo "build brew_load_bench first (cmake --build $BUILD_DIR --target brew_load_bench)"; exit 1; }
. bench/tree.sh
WORK=$(mktemp -d /tmp/vantoro-brew-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/opt/homebrew"

# Formulae keep one to three versions of bin/, lib/ and share/ files of
# 1-16 KiB; casks one version with an app bundle. The listings name them all.
python3 - "$PREFIX" <<'PY'
import json, os, random, sys
prefix = sys.argv[1]
rnd = random.Random(7)
blob = os.urandom(16384)
def fill(folder, files):
    for i in range(files):
        d = os.path.join(folder, ["bin", "lib", "share/doc", "share/man/man1", "include"][i % 5])
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"f{i}"), "wb") as f:
            f.write(blob[:rnd.randint(1, 16) * 1024])
formulae, casks, cleanup = [], [], []
for n in range(300):
    name = f"formula{n:03}" if n % 10 else f"lib{n:03}@{n % 4 + 1}"
    versions = [f"1.{v}.0" for v in range(rnd.randint(1, 3))]
    for v in versions:
        fill(os.path.join(prefix, "Cellar", name, v), 120 // len(versions))
    for v in versions[:-1]:
        cleanup.append(f"Would remove: {prefix}/Cellar/{name}/{v} ({40} files, 320KB)")
    formulae.append({"name": name, "desc": f"Formula number {n}", "outdated": n % 7 == 0, "pinned": n % 50 == 0,
                     "installed": [{"version": versions[-1], "installed_on_request": n % 3 != 0}]})
for n in range(60):
    token = f"cask-app-{n:02}"
    fill(os.path.join(prefix, "Caskroom", token, "2.0", f"App {n}.app", "Contents"), 120)
    casks.append({"token": token, "name": [f"App {n}"], "desc": None, "installed": "2.0", "outdated": n % 5 == 0})
os.makedirs(os.path.join(prefix, "bin"), exist_ok=True)
listings = os.path.join(prefix, "listings")
os.makedirs(listings)
json.dump({"formulae": formulae, "casks": casks}, open(os.path.join(listings, "info.json"), "w"), indent=2)
open(os.path.join(listings, "cleanup.txt"), "w").write("\n".join(cleanup) + "\n")
open(os.path.join(listings, "autoremove.txt"), "w").write(
    "==> Would autoremove 3 unneeded formulae:\nformula003\nformula006\nformula009\n")
PY
cat > "$PREFIX/bin/brew" <<SH
#!/bin/sh
case "\$1" in
  info) cat "$PREFIX/listings/info.json" ;;
  cleanup) cat "$PREFIX/listings/cleanup.txt" ;;
  autoremove) cat "$PREFIX/listings/autoremove.txt" ;;
esac
SH
chmod +x "$PREFIX/bin/brew"

mapfile -t PACKAGES < <(find "$PREFIX/Cellar" "$PREFIX/Caskroom" -mindepth 1 -maxdepth 1 -type d | sort)
echo "packages: ${#PACKAGES[@]}, files: $(find "$PREFIX/Cellar" "$PREFIX/Caskroom" -type f | wc -l)"
"$BIN" "$PREFIX/bin/brew"
ours=$("$BIN" "$PREFIX/bin/brew" | sed -n 's/.*packages, \([0-9]*\) bytes.*/\1/p')
files=$(find "$PREFIX/Cellar" "$PREFIX/Caskroom" -type f -printf '%b\n' | awk '{s += $1} END {printf "%d", s * 512}')
echo "bytes: ours $ours, the files' blocks $files, du $(du -s -B1 -c "${PACKAGES[@]}" | tail -1 | cut -f1)"
[ "$ours" = "$files" ] || { echo "our byte count differs from the files' blocks"; exit 1; }

LIST="$WORK/packages.txt"
printf '%s\0' "${PACKAGES[@]}" > "$LIST"
JSON="$WORK/result.json"
machine_load
hyperfine -N --warmup 3 --runs 20 --export-json "$JSON" \
  -n "Brew::load" "$BIN $PREFIX/bin/brew" \
  -n "du -s -B1" "du -s -B1 --files0-from=$LIST"
machine_load
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"Brew::load / du = {r['Brew::load'] / r['du -s -B1']:.2f} (goal: at most 1.3)")
PY
