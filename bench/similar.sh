#!/usr/bin/env bash
# The similar-photo search (`vantoro-similar`, what the Similar Photos page
# runs) on a labelled corpus: precision and recall of its groups at the 0.4
# threshold and over a sweep from 0.2 to 0.6, beside findimagedupes -t 95%;
# then photos per second of both in one hyperfine run, warm page cache.
#
# The corpus (made under /tmp/vantoro-bench-similar when missing): 40 base
# pictures (ImageMagick plasma:fractal, 640 x 480, seeds 1 to 40, JPEG), each
# with five copies: a 50 % resize, a JPEG at quality 50, +15 % brightness, a
# 90 % centre crop and a 90-degree rotation (240 files, written base by base,
# so copies are creation-time neighbours). Pairs of the same base are the
# truth; pairs with a rotated copy are left out of both measures (a rotation
# is not a copy the print is meant to join).
# findimagedupes runs twice: as installed, and with OMP_NUM_THREADS=1 (on a
# busy machine its OpenMP threads spin and it is many times slower); our ratio
# is against the faster of the two.
# Usage: bench/similar.sh [CORPUS]   (BUILD_DIR, default build, holds bench/vantoro-similar)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/tree.sh
BUILD_DIR=${BUILD_DIR:-build}
BIN="$PWD/$BUILD_DIR/bench/vantoro-similar"
CORPUS=${1:-/tmp/vantoro-bench-similar}
[ -x "$BIN" ] || { echo "build vantoro-similar first (cmake --build $BUILD_DIR --target vantoro-similar)"; exit 1; }
for tool in convert findimagedupes hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install.sh installs it)"; exit 1; }
done

if [ ! -f "$CORPUS/.complete" ]; then
  echo "making the corpus in $CORPUS..."
  rm -rf "$CORPUS"
  mkdir -p "$CORPUS"
  for s in $(seq 1 40); do
    b="$CORPUS/$(printf 'p%02d' "$s")"
    convert -size 640x480 -seed "$s" plasma:fractal "$b.jpg"
    convert "$b.jpg" -resize 50% "${b}_half.jpg"
    convert "$b.jpg" -quality 50 "${b}_q50.jpg"
    convert "$b.jpg" -modulate 115 "${b}_bright.jpg"
    convert "$b.jpg" -gravity center -crop 90%x90%+0+0 +repage "${b}_crop.jpg"
    convert "$b.jpg" -rotate 90 "${b}_rot.jpg"
  done
  touch "$CORPUS/.complete"
fi
files=$(find "$CORPUS" -type f -name '*.jpg' | wc -l)
small=$(find "$CORPUS" -type f -name '*.jpg' -size -20001c | wc -l)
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
def base(p): return os.path.basename(p)[:3]
def rotated(p): return p.endswith("_rot.jpg")
files = [f for f in os.listdir(sys.argv[2]) if f.endswith(".jpg") and not rotated(f)]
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

echo "pairs of copies without rotation: precision and recall"
env $NOCACHE "$BIN" "$CORPUS" | measure ours
env $NOCACHE "$BIN" --sweep 0.20,0.25,0.30,0.35,0.40,0.45,0.50,0.55,0.60 "$CORPUS" | measure ours
findimagedupes -t 95% "$CORPUS" 2>/dev/null | measure findimagedupes

find "$CORPUS" -type f -name '*.jpg' -print0 | xargs -0 cat >/dev/null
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
print(f"  ours over the faster findimagedupes: {rate['vantoro'] / best:.1f}x (goal: at least 2x)")
PY
machine_load
