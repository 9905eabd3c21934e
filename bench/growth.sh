#!/usr/bin/env bash
# Growth snapshots of the 1,000,000-entry tree, warm cache: making a snapshot
# from the index tree, encoding it to its file and decoding it (medians, in
# one process), the file's size, and our LZFSE codec on the snapshot's body
# beside gzip -6 and zstd -3 on the same bytes (their speeds from zlib, as
# gzip uses it, and zstd's own in-memory benchmark), in one run. Then the
# comparison the What Grew page makes (Growth::diff) of two made-up snapshots
# of 100,000 kept folders and 100,000 small entries each (median); no
# standard tool compares snapshots, so it stands alone.
#
# usage: bench/growth.sh [TREE]     (a path or a tree of bench/tree.sh, default tree1m; BUILD_DIR
#                                    defaults to build; a named tree is made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
GROWTH="$BUILD_DIR/bench/vantoro-growth"
[ -x "$GROWTH" ] || { echo "build first: $GROWTH is missing" >&2; exit 1; }
. bench/tree.sh
ensure_named_tree "${1:-tree1m}"
TREE=$(tree_path "${1:-tree1m}")
body=$(mktemp)
trap 'rm -f "$body"' EXIT

machine_load
echo "tree: $TREE, $(entries_of "$TREE") entries"
"$GROWTH" "$TREE" "$body"
size=$(stat -c %s "$body")
gz=$(gzip -6 -c "$body" | wc -c)
zs=$(zstd -3 -q -c "$body" | wc -c)
python3 - "$body" "$gz" <<'PY'
import sys, time, zlib
data = open(sys.argv[1], "rb").read()
def median(job):
    runs, until = [], time.perf_counter() + 0.5
    while len(runs) < 15 or time.perf_counter() < until:
        start = time.perf_counter(); job(); runs.append(time.perf_counter() - start)
    return sorted(runs)[len(runs) // 2]
packed = zlib.compress(data, 6)
mb = len(data) / 1e6
print("gzip -6: %d bytes, ratio %.2f, compress %.0f MB/s, decompress %.0f MB/s" % (
    int(sys.argv[2]), len(data) / int(sys.argv[2]), mb / median(lambda: zlib.compress(data, 6)),
    mb / median(lambda: zlib.decompress(packed))))
PY
zstd -b3 -i1 "$body" 2>&1 | tr '\r' '\n' | grep -E 'MB/s.*MB/s' | tail -1 |
  awk -v n="$zs" -v s="$size" '{ printf "zstd -3: %d bytes, ratio %.2f, compress %s MB/s, decompress %s MB/s\n",
    n, s / n, $(NF-3), $(NF-1) }'
machine_load
