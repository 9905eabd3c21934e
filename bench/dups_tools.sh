#!/usr/bin/env bash
# The duplicate search (`vantoro-dups`, what the Duplicates page runs) side by
# side with jdupes, rdfind, rmlint and fdupes on one generated corpus, warm
# page cache, in one hyperfine run; then a re-run with the hash cache in a
# new process against rmlint's re-run with its checksums in extended
# attributes (--xattr). Prints the ratios (their mean time / ours).
#
# The corpus (made under /tmp/vantoro-bench-dups when missing): 20,000 files
# of 104,858 to 365,000 bytes in 400 folders (about 4.7 GB): 2,000 sets of 2
# to 4 identical copies, and 2,000 traps, each a file of the same length as
# another that differs from it only in its last byte or its middle byte.
# Every file is over the "100 KB+" floor, so the floor leaves the corpus whole.
# Before timing, our sets are checked against jdupes' with that floor.
# Usage: bench/dups_tools.sh [CORPUS]   (BUILD_DIR, default build, holds bench/vantoro-dups)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/tree.sh
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$PWD/$BUILD_DIR/bench/vantoro-dups"
CORPUS=${1:-/tmp/vantoro-bench-dups}
FLOOR=104857
[ -x "$BIN" ] || { echo "build vantoro-dups first (cmake --build $BUILD_DIR --target vantoro-dups)"; exit 1; }
for tool in jdupes rdfind rmlint fdupes hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install.sh installs it)"; exit 1; }
done

if [ ! -f "$CORPUS/.complete" ]; then
  echo "making the corpus in $CORPUS..."
  rm -rf "$CORPUS"
  python3 - "$CORPUS" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(20000)
pool = os.urandom(4 << 20)
folders = [os.path.join(root, f"d{i:03}") for i in range(400)]
for d in folders:
    os.makedirs(d)
slots = [(d, n) for d in folders for n in range(50)]
rnd.shuffle(slots)
made = 0
def place(data):
    global made
    d, n = slots[made]
    made += 1
    with open(os.path.join(d, f"f{n:02}.bin"), "wb") as f:
        f.write(data)
def fresh(size, k):
    # A stretch of the pool at its own offset, stamped with its number at both ends.
    off = rnd.randrange(len(pool) - size)
    data = bytearray(pool[off:off + size])
    stamp = k.to_bytes(8, "little")
    data[:8] = stamp
    data[-9:-1] = stamp
    return data
k = 0
for s in range(2000):
    data = fresh(rnd.randint(104858, 365000), k); k += 1
    for c in range(rnd.randint(2, 4)):
        place(data)
for t in range(2000):
    data = fresh(rnd.randint(104858, 365000), k); k += 1
    place(data)
    at = len(data) - 1 if t % 2 else len(data) // 2
    data[at] ^= 0xFF
    place(data)
while made < len(slots):
    place(fresh(rnd.randint(104858, 365000), k)); k += 1
PY
  touch "$CORPUS/.complete"
fi
files=$(find "$CORPUS" -type f -name '*.bin' | wc -l)
bytes=$(du -s -B1 --apparent-size --exclude=.complete "$CORPUS" | cut -f1)
echo "corpus: $files files in $(find "$CORPUS" -mindepth 1 -type d | wc -l) folders, $bytes bytes"

WORK=$(mktemp -d /tmp/vantoro-dups-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# A cache folder that cannot be created: every run of ours starts without a hash cache.
NOCACHE="XDG_CACHE_HOME=/proc/vantoro-no-cache"
CACHED="XDG_CACHE_HOME=$WORK/cache"

# The same sets as jdupes (hidden files left out, the same floor), in any order.
canon() { python3 -c '
import sys
sets = [tuple(sorted(s.split("\n"))) for s in sys.stdin.read().strip().split("\n\n") if s.strip()]
print("\n".join(" ".join(s) for s in sorted(sets)))'; }
env $NOCACHE "$BIN" --min $FLOOR "$CORPUS" | canon >"$WORK/ours"
jdupes -r -q -A -X size+=:$FLOOR "$CORPUS" | canon >"$WORK/jdupes"
if ! cmp -s "$WORK/ours" "$WORK/jdupes"; then
  echo "our sets differ from jdupes':"; diff "$WORK/ours" "$WORK/jdupes" | head -20; exit 1
fi
echo "sets: $(wc -l <"$WORK/ours") (the same as jdupes')"

report() {  # csv, our command's name
  python3 - "$1" "$2" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
ours = next(float(r["mean"]) for r in rows if r["command"] == sys.argv[2])
for r in rows:
    m = float(r["mean"])
    cpu = float(r["user"]) + float(r["system"])
    print(f"  {r['command']:<24} {m:7.3f} s   ratio {m / ours:5.2f}   processor time {cpu:6.3f} s")
PY
}

# Our reads leave a file that was not wholly cached out of the page cache
# (and drop what they read of it): the corpus is read whole once, so every
# tool finds it cached.
warm() { find "$CORPUS" -type f -name '*.bin' -print0 | xargs -0 cat >/dev/null; }
warm
machine_load
echo "one search, warm page cache, no hash cache:"
hyperfine -N --warmup 2 --min-runs 10 --export-csv "$WORK/first.csv" \
  -n vantoro "env $NOCACHE $BIN --min $FLOOR $CORPUS" \
  -n jdupes "jdupes -r -q -A -X size+=:$FLOOR $CORPUS" \
  -n rdfind "rdfind -minsize $FLOOR -outputname $WORK/results.txt $CORPUS" \
  -n rmlint "rmlint -T df --size $FLOOR -o fdupes:$WORK/rmlint.out $CORPUS" \
  -n fdupes "fdupes -r -q -G $FLOOR $CORPUS" >/dev/null
report "$WORK/first.csv" vantoro

# Checksums in extended attributes change the files' change times, which our
# cache compares: rmlint writes them first, then our cache is filled. We make
# digests only of files that come from the disk (cached files are read again
# for less than a digest costs): the corpus is first taken out of the page
# cache, as after a restart.
rmlint -T df --size $FLOOR --xattr -o fdupes:$WORK/rmlint.out "$CORPUS" >/dev/null 2>&1
python3 bench/uncache.py "$CORPUS"
env $CACHED "$BIN" --min $FLOOR "$CORPUS" >/dev/null
warm
echo "a re-run in a new process with cached digests:"
hyperfine -N --warmup 2 --min-runs 10 --export-csv "$WORK/again.csv" \
  -n "vantoro (hash cache)" "env $CACHED $BIN --min $FLOOR $CORPUS" \
  -n "rmlint --xattr" "rmlint -T df --size $FLOOR --xattr -o fdupes:$WORK/rmlint.out $CORPUS" >/dev/null
report "$WORK/again.csv" "vantoro (hash cache)"
machine_load
rmlint --xattr-clear -o fdupes:$WORK/rmlint.out "$CORPUS" >/dev/null 2>&1 || true
