#!/usr/bin/env bash
# Times the file index on a generated tree, warm cache: a first build (a walk
# that records files) against `gdu -n -p` in one hyperfine run; the same build
# against a reload from the cache file, medians of 15 of each in one process
# (a reload's watcher setup and teardown are not a process start); and the
# peak memory per indexed entry.
#
# usage: bench/index.sh [TREE]     (BUILD_DIR defaults to build; the tree is made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TREE=${1:-/tmp/vantoro-bench/tree}
IX="$BUILD_DIR/bench/vantoro-index"
[ -x "$IX" ] || { echo "build first: $IX is missing" >&2; exit 1; }
. bench/tree.sh
ensure_tree
CACHE=$(mktemp -d)
csv=$(mktemp)
trap 'rm -rf "$CACHE" "$csv"' EXIT

"$IX" build "$TREE"
"$IX" save "$TREE" "$CACHE" >/dev/null
# Folders changed within the 2 seconds before a save are read again on reload.
sleep 3
"$IX" load "$TREE" "$CACHE" >/dev/null
ls -l "$CACHE"/*.index | awk '{printf "cache file: %d bytes\n", $5}'

hyperfine -N --warmup 3 --min-runs 15 --export-csv "$csv" \
  -n "index build" "$IX build $TREE" \
  -n "gdu -n -p" "gdu -n -p $TREE"
build=$(awk -F, '$1 == "index build" {print $2}' "$csv")
gdu=$(awk -F, '$1 == "gdu -n -p" {print $2}' "$csv")
read -r inbuild reload < <("$IX" time "$TREE" "$CACHE")

entries=$(find "$TREE" -xdev -mindepth 1 | wc -l)
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
build_kib=$(rss "$IX" build "$TREE")
reload_kib=$(rss "$IX" load "$TREE" "$CACHE")
base_kib=$(rss "$IX" build /nonexistent-vantoro-bench)
echo
awk -v b="$build" -v g="$gdu" 'BEGIN {
  printf "first build %.3f s, gdu -n -p %.3f s: build / gdu = %.2f (goal <= 1.5)\n", b, g, b / g }'
awk -v b="$inbuild" -v r="$reload" 'BEGIN {
  printf "in one process: build %.1f ms, reload %.1f ms: %.1fx faster (goal >= 10)\n", b * 1000, r * 1000, b / r }'
awk -v k="$build_kib" -v r="$reload_kib" -v z="$base_kib" -v n="$entries" 'BEGIN {
  printf "peak memory: build %d KiB, reload %d KiB, an empty run %d KiB; %d entries\n", k, r, z, n
  printf "per indexed entry above the empty run: build %.0f bytes, reload %.0f bytes\n", (k - z) * 1024 / n, (r - z) * 1024 / n }'
