#!/usr/bin/env bash
# Times the file index on a generated tree, warm cache, in one hyperfine run:
# a first build (walk while recording files) against `gdu -n -p`, and a reload
# from the cache file against that build. Prints the ratios and the peak
# memory per indexed entry.
#
# usage: bench/index.sh [TREE]     (BUILD_DIR defaults to build; the tree is made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TREE=${1:-/tmp/vantoro-bench/tree}
IX="$BUILD_DIR/bench/vantoro-index"
[ -x "$IX" ] || { echo "build first: $IX is missing" >&2; exit 1; }
if [ ! -d "$TREE" ]; then
  mkdir -p "$(dirname "$TREE")"
  "$BUILD_DIR/bench/vantoro-gentree" "$TREE"
fi
CACHE=$(mktemp -d)
csv=$(mktemp)
trap 'rm -rf "$CACHE" "$csv"' EXIT

"$IX" build "$TREE"
# The cache file, then one reload to see it is used.
"$IX" save "$TREE" "$CACHE" >/dev/null
sleep 3  # folders changed within the last seconds before the save are read again on reload
"$IX" load "$TREE" "$CACHE" >/dev/null
ls -l "$CACHE"/*.index | awk '{printf "cache file: %d bytes\n", $5}'

hyperfine -N --warmup 3 --min-runs 15 --export-csv "$csv" \
  -n "index build" "$IX build $TREE" \
  -n "gdu -n -p" "gdu -n -p $TREE" \
  -n "index reload" "$IX load $TREE $CACHE"

build=$(awk -F, '$1 == "index build" {print $2}' "$csv")
gdu=$(awk -F, '$1 == "gdu -n -p" {print $2}' "$csv")
reload=$(awk -F, '$1 == "index reload" {print $2}' "$csv")
entries=$(find "$TREE" -xdev -mindepth 1 | wc -l)
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
build_kib=$(rss "$IX" build "$TREE")
reload_kib=$(rss "$IX" load "$TREE" "$CACHE")
base_kib=$(rss "$IX" build /nonexistent-vantoro-bench)
echo
awk -v b="$build" -v g="$gdu" -v r="$reload" 'BEGIN {
  printf "build %.3f s, gdu %.3f s: build / gdu = %.2f (goal <= 1.5)\n", b, g, b / g
  printf "reload %.3f s: build / reload = %.1fx (goal >= 10)\n", r, b / r }'
awk -v k="$build_kib" -v r="$reload_kib" -v z="$base_kib" -v n="$entries" 'BEGIN {
  printf "peak memory: build %d KiB, reload %d KiB, empty run %d KiB; %d entries\n", k, r, z, n
  printf "per indexed entry: build %.0f bytes, reload %.0f bytes (above the empty run)\n", (k - z) * 1024 / n, (r - z) * 1024 / n }'
