#!/usr/bin/env bash
# Times FS::hash (vantoro-hash) of a cached 1 GiB file against sha256sum and
# openssl dgst -sha256 in one hyperfine run, after checking that all three
# give the same digest.
#
# usage: bench/hash.sh [FILE]     (BUILD_DIR defaults to build; the file is made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
FILE=${1:-/tmp/vantoro-bench/1g.bin}
HASH="$BUILD_DIR/bench/vantoro-hash"
[ -x "$HASH" ] || { echo "build first: $HASH is missing" >&2; exit 1; }
. bench/tree.sh
if [ ! -f "$FILE" ]; then
  mkdir -p "$(dirname "$FILE")"
  head -c 1073741824 /dev/urandom > "$FILE"
fi
cat "$FILE" > /dev/null  # into the page cache

ours=$("$HASH" "$FILE" | cut -d' ' -f1)
want=$(sha256sum "$FILE" | cut -d' ' -f1)
peer=$(openssl dgst -sha256 -r "$FILE" | cut -d' ' -f1)
echo "digest: ours $ours, sha256sum $want, openssl $peer"
[ "$ours" = "$want" ] && [ "$ours" = "$peer" ] || { echo "MISMATCH" >&2; exit 1; }

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
machine_load
# The file read into the page cache before every run: ours reads a file that
# is not wholly cached around the cache (and drops what it read), so a file
# squeezed out of memory in part would time the disk for us alone.
hyperfine -N --warmup 1 --min-runs 5 --prepare "cat $FILE" --export-csv "$csv" \
  -n vantoro-hash "$HASH $FILE" -n sha256sum "sha256sum $FILE" -n "openssl dgst" "openssl dgst -sha256 $FILE" |
  grep -E '^Benchmark|Time|Range'
machine_load
if command -v fincore >/dev/null; then echo "in the page cache now: $(fincore -n -o RES "$FILE") of $(du -h --apparent-size "$FILE" | cut -f1)"; fi
echo "their mean time / ours:"
awk -F, 'NR == 2 {ours = $2} NR > 1 {printf "  %-14s %.3f s  %.2fx\n", $1, $2, $2 / ours}' "$csv"
