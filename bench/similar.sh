#!/usr/bin/env bash
# The similar-photo search (`vantoro-similar`, what the Similar Photos page
# runs) on a labelled corpus of real photographs: precision and recall of its
# groups at the 0.4 threshold and over a sweep from 0.2 to 0.6, beside
# findimagedupes -t 95%; then photos per second of both in one hyperfine run,
# warm page cache.
#
# The corpus (made under /tmp/vantoro-bench-similar-real when missing): the
# two halves (left and right) of 24 photographs of Debian's
# plasma-workspace-wallpapers and mate-backgrounds (installed here when
# missing), 48 photos of 1 to 7 megapixels; the two halves of one photo are
# look-alike distractors, different photos with one palette and composition.
# Each half has ten copies written right after it: a 50 % resize, JPEG
# quality 55, a PNG, a 3 % centre crop, a 5 % crop on one side, +8 % and -8 %
# brightness, turned pixels with an EXIF orientation that turns them back, a
# blur and a watermark (528 files). Pairs of the same half are the truth.
# findimagedupes runs twice: as installed, and with OMP_NUM_THREADS=1 (on a
# busy machine its OpenMP threads spin and it is many times slower); our ratio
# is against the faster of the two.
# Usage: bench/similar.sh [CORPUS]   (BUILD_DIR, default build, holds bench/vantoro-similar)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/tree.sh
BUILD_DIR=${BUILD_DIR:-build}
BIN="$PWD/$BUILD_DIR/bench/vantoro-similar"
CORPUS=${1:-/tmp/vantoro-bench-similar-real}
[ -x "$BIN" ] || { echo "build vantoro-similar first (cmake --build $BUILD_DIR --target vantoro-similar)"; exit 1; }
for tool in convert findimagedupes hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install.sh installs it)"; exit 1; }
done

WALL=/usr/share/wallpapers
MATE=/usr/share/backgrounds/mate/nature
if [ ! -d "$WALL/Path" ] || [ ! -d "$MATE" ]; then
  [ "$(id -u)" = 0 ] || { echo "install plasma-workspace-wallpapers and mate-backgrounds first"; exit 1; }
  apt-get install -y --no-install-recommends plasma-workspace-wallpapers mate-backgrounds >/dev/null
fi

# One source photo: its halves and their ten copies each.
one_source() {
  local src=$1 b=$2 h x
  convert "$src" -gravity west -crop 50%x100%+0+0 +repage -quality 92 "${b}a.jpg"
  convert "$src" -gravity east -crop 50%x100%+0+0 +repage -quality 92 "${b}b.jpg"
  for h in a b; do
    x="$b$h"
    convert "$x.jpg" -resize 50% "${x}_half.jpg"
    convert "$x.jpg" -quality 55 "${x}_q55.jpg"
    convert "$x.jpg" "${x}_png.png"
    convert "$x.jpg" -gravity center -crop 97%x97%+0+0 +repage "${x}_crop3.jpg"
    convert "$x.jpg" -gravity west -crop 95%x100%+0+0 +repage "${x}_crop5.jpg"
    convert "$x.jpg" -modulate 108 "${x}_bright.jpg"
    convert "$x.jpg" -modulate 92 "${x}_dark.jpg"
    # ImageMagick writes no orientation into a file without one: the tag is put in by hand.
    convert "$x.jpg" -strip -rotate -90 "${x}_exif.jpg"
    python3 - "${x}_exif.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
tiff = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x112, 3, 1, 6, 0) + struct.pack("<I", 0)
body = b"Exif\0\0" + tiff
open(sys.argv[1], "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + data[2:])
PY
    convert "$x.jpg" -blur 0x3 "${x}_blur.jpg"
    convert "$x.jpg" -fill 'rgba(255,255,255,0.6)' -draw 'rectangle 30,30 480,110' "${x}_mark.jpg"
  done
}
if [ ! -f "$CORPUS/.complete" ]; then
  echo "making the corpus in $CORPUS..."
  rm -rf "$CORPUS"
  mkdir -p "$CORPUS"
  sources=()
  for d in BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite OneStandsOut Path SafeLanding summer_1am; do
    f=$WALL/$d/contents/images/2560x1600.jpg
    [ -f "$f" ] || f=$WALL/$d/contents/images/5120x2880.jpg
    sources+=("$f")
  done
  for n in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings Wood YellowFlower; do
    sources+=("$MATE/$n.jpg")
  done
  # Made four at a time in folders of their own, then copied in order, so
  # that each half's copies are its creation-time neighbours.
  PARTS=$(mktemp -d /tmp/vantoro-similar-parts-XXXXXX)
  for i in "${!sources[@]}"; do
    mkdir "$PARTS/$i"
    one_source "${sources[$i]}" "$PARTS/$i/$(printf 's%02d' $((i + 1)))" 2>/dev/null &
    if (((i + 1) % 4 == 0)); then wait; fi
  done
  wait
  for i in "${!sources[@]}"; do
    for h in a b; do
      x=$(printf 's%02d' $((i + 1)))$h
      cp "$PARTS/$i/$x.jpg" "$CORPUS/"
      for c in half q55 png crop3 crop5 bright dark exif blur mark; do cp "$PARTS/$i/${x}_$c".* "$CORPUS/"; done
    done
  done
  rm -rf "$PARTS"
  [ "$(find "$CORPUS" -type f | wc -l)" -eq 528 ] || { echo "the corpus is incomplete"; exit 1; }
  touch "$CORPUS/.complete"
fi
files=$(find "$CORPUS" -type f \( -name '*.jpg' -o -name '*.png' \) | wc -l)
small=$(find "$CORPUS" -type f \( -name '*.jpg' -o -name '*.png' \) -size -20001c | wc -l)
echo "corpus: $files pictures, $(du -s -B1 --apparent-size --exclude=.complete "$CORPUS" | cut -f1) bytes"
[ "$small" -eq 0 ] || { echo "$small pictures are 20,000 bytes or smaller: the scan would leave them out"; exit 1; }

WORK=$(mktemp -d /tmp/vantoro-similar-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# A cache folder that cannot be created: every run of ours builds its index afresh.
NOCACHE="XDG_CACHE_HOME=/proc/vantoro-no-cache"

# Precision and recall of groups read from standard input: ours (paths,
# a blank line after each group, "threshold T" heading each run of a sweep)
# or findimagedupes' (one group per line, paths separated by spaces).
measure() {
  python3 -c '
import itertools, os, re, sys
kind = sys.argv[1]
text = sys.stdin.read()
def base(p): return os.path.basename(p)[:4]
def rotated(p): return False
files = [f for f in os.listdir(sys.argv[2]) if f.endswith((".jpg", ".png"))]
truth = {tuple(sorted(p)) for p in itertools.combinations(files, 2) if base(p[0]) == base(p[1])}
def score(groups):
    pred = set()
    for g in groups:
        names = sorted(os.path.basename(p) for p in g if not rotated(p))
        pred |= set(itertools.combinations(names, 2))
    hit = len(pred & truth)
    precision = hit / len(pred) if pred else 1.0
    return precision, hit / len(truth), len(groups)
if kind == "ours":
    runs = re.split(r"^threshold (\S+)\n", text, flags=re.M)
    runs = [("0.40", runs[0])] if len(runs) == 1 else list(zip(runs[1::2], runs[2::2]))
    for t, body in runs:
        groups = [b.split("\n") for b in body.strip().split("\n\n") if b.strip()]
        p, r, n = score(groups)
        print(f"  threshold {t}: precision {p:.3f}  recall {r:.3f}  ({n} groups)")
else:
    p, r, n = score([line.split() for line in text.splitlines() if line.strip()])
    print(f"  findimagedupes -t 95%: precision {p:.3f}  recall {r:.3f}  ({n} groups)")
' "$1" "$CORPUS"
}

echo "pairs of copies: precision and recall"
env $NOCACHE "$BIN" "$CORPUS" | measure ours
env $NOCACHE "$BIN" --sweep 0.20,0.25,0.30,0.35,0.40,0.45,0.50,0.55,0.60 "$CORPUS" | measure ours
findimagedupes -t 95% "$CORPUS" 2>/dev/null | measure findimagedupes

find "$CORPUS" -type f \( -name '*.jpg' -o -name '*.png' \) -print0 | xargs -0 cat >/dev/null
machine_load
echo "one search of $files pictures, warm page cache:"
hyperfine -N --warmup 1 --runs 5 --export-csv "$WORK/times.csv" \
  -n vantoro "env $NOCACHE $BIN $CORPUS" \
  -n findimagedupes "findimagedupes -t 95% $CORPUS" \
  -n "findimagedupes (1 thread)" "env OMP_NUM_THREADS=1 findimagedupes -t 95% $CORPUS" >/dev/null
python3 - "$WORK/times.csv" "$files" <<'PY'
import csv, sys
rows = {r["command"]: r for r in csv.DictReader(open(sys.argv[1]))}
n = int(sys.argv[2])
rate = {c: n / float(r["mean"]) for c, r in rows.items()}
for c, r in rows.items():
    cpu = float(r["user"]) + float(r["system"])
    print(f"  {c:<26} {float(r['mean']):7.3f} s   {rate[c]:8.1f} photos/s   processor time {cpu:6.3f} s")
best = max(v for c, v in rate.items() if c != "vantoro")
print(f"  ours over the faster findimagedupes: {rate['vantoro'] / best:.1f}x (goal: at least 5x)")
PY
machine_load
