#!/usr/bin/env bash
# The Disk Map on the 1,000,000-entry tree, warm cache: DiskNode::build from
# an index held in memory (median, in one process); then a whole Disk Map
# scan in a new process with an empty index folder (a walk, the tree, the
# volume's figures, the index dropped) beside `gdu -n -p` walking the same
# tree, in one hyperfine run; then the scan's peak memory per tree node.
#
# usage: bench/diskmap.sh [TREE]     (a path or a tree of bench/tree.sh, default tree1m; BUILD_DIR
#                                     defaults to build, RUNS to 10; a named tree is made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
RUNS=${RUNS:-10}
DM="$BUILD_DIR/bench/vantoro-diskmap"
[ -x "$DM" ] || { echo "build first: $DM is missing" >&2; exit 1; }
. bench/tree.sh
ensure_named_tree "${1:-tree1m}"
TREE=$(tree_path "${1:-tree1m}")
CACHE=$(mktemp -d)
EMPTY=$(mktemp -d)
csv=$(mktemp)
trap 'rm -rf "$CACHE" "$EMPTY" "$csv"' EXIT

machine_load
echo "tree: $TREE, $(entries_of "$TREE") entries"
"$DM" held "$TREE" "$CACHE"
rm -rf "${CACHE:?}"/*

hyperfine -N --warmup 2 --runs "$RUNS" --export-csv "$csv" --prepare "rm -rf $CACHE/index" \
  -n "disk map scan" "$DM scan $TREE $CACHE/index" \
  -n "gdu -n -p" "gdu -n -p $TREE" | grep -E '^Benchmark|Time|Range'
ours=$(awk -F, '$1 == "disk map scan" {print $2}' "$csv")
gdu=$(awk -F, '$1 == "gdu -n -p" {print $2}' "$csv")
awk -v o="$ours" -v g="$gdu" 'BEGIN {
  printf "disk map scan %.3f s, gdu -n -p %.3f s: gdu / ours = %.2f (goal > 1)\n", o, g, g / o }'

"$DM" scan "$TREE" "$CACHE/memory"
count=$("$DM" scan "$TREE" "$CACHE/count" | awk '{print $1}')
rm -rf "$CACHE/memory" "$CACHE/count"
peak=$(rss "$DM" scan "$TREE" "$CACHE/memory")
base=$(rss "$DM" scan "$EMPTY" "$CACHE/empty")
gpeak=$(rss gdu -n -p "$TREE")
awk -v p="$peak" -v b="$base" -v n="$count" -v g="$gpeak" 'BEGIN {
  printf "peak resident memory of a scan: %d KiB (an empty scan %d KiB; gdu -n -p %d KiB)\n", p, b, g
  printf "%d tree nodes: %.0f bytes per node, the index of the walk included\n", n, (p - b) * 1024 / n }'
machine_load
