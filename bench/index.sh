#!/usr/bin/env bash
# Times the file index as the app meets it at start, warm cache, whole
# processes from start to the first answer (vantoro-index first): a first
# build (a walk that records files) and a reload from the cache file, beside
# `gdu -n -p`, in one hyperfine run per tree. Then, in one process that keeps
# the reloaded index until every folder is watched and the check of the
# reload is done: what that check costs, and the resident memory per kept entry.
#
# usage: bench/index.sh [TREE...]   (named trees of tree.sh or folders; default: tree tree2m tree2m-rec10)
#        BUILD_DIR (default build), RUNS (default 10) runs of each command
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
RUNS=${RUNS:-10}
IX="$BUILD_DIR/bench/vantoro-index"
[ -x "$IX" ] || { echo "build first: $IX is missing" >&2; exit 1; }
. bench/tree.sh
[ $# -gt 0 ] || set -- tree tree2m tree2m-rec10
CACHE=$(mktemp -d)
EMPTY=$(mktemp -d)
csv=$(mktemp)
trap 'rm -rf "$CACHE" "$EMPTY" "$csv"' EXIT

for name in "$@"; do
  ensure_named_tree "$name"
  TREE=$(tree_path "$name")
  entries=$(entries_of "$TREE")
  echo "== $name ($TREE, $entries entries)"
  rm -f "$CACHE"/*.index
  # A tree made just now would be read again in part on every reload.
  sleep 3
  built=$("$IX" save "$TREE" "$CACHE")
  echo "$built"
  # Folders changed within the 2 seconds before a save are read again on reload.
  sleep 3
  reloaded=$("$IX" first "$TREE" "$CACHE")
  case "$reloaded" in reloaded:*) ;; *) echo "the cache file was not read back" >&2; exit 1 ;; esac
  # Both totals against every regular file's blocks once per link (%.0f: awk's %d stops at 2^31 - 1).
  want=$(find "$TREE" -xdev -type f -printf '%b\n' | awk '{s += $1} END {printf "%.0f", s * 512}')
  total() { sed -n 's/.*, \([0-9]*\) bytes$/\1/p' <<<"$1"; }
  echo "allocated: built $(total "$built"), reloaded $(total "$reloaded"), find $want"
  if [ "$(total "$built")" != "$want" ] || [ "$(total "$reloaded")" != "$want" ]; then
    echo "MISMATCH" >&2
    exit 1
  fi
  ls -l "$CACHE"/*.index | awk '{printf "cache file: %d bytes\n", $5}'

  machine_load
  hyperfine -N --warmup 2 --runs "$RUNS" --export-csv "$csv" \
    -n "first build" "$IX first $TREE $EMPTY" \
    -n "reload" "$IX first $TREE $CACHE" \
    -n "gdu -n -p" "gdu -n -p $TREE" | grep -E '^Benchmark|Time|Range'
  machine_load
  build=$(awk -F, '$1 == "first build" {print $2}' "$csv")
  reload=$(awk -F, '$1 == "reload" {print $2}' "$csv")
  gdu=$(awk -F, '$1 == "gdu -n -p" {print $2}' "$csv")
  awk -v b="$build" -v r="$reload" -v g="$gdu" 'BEGIN {
    printf "first build %.3f s, gdu -n -p %.3f s: build / gdu = %.2f (goal <= 1.5)\n", b, g, b / g
    printf "reload %.1f ms: %.1fx faster than the first build\n", r * 1000, b / r }'

  "$IX" keep "$TREE" "$CACHE" | tee "$csv.keep"
  kept=$(sed -n 's/.*resident \([0-9]*\) KiB.*/\1/p' "$csv.keep")
  base=$("$IX" keep /nonexistent-vantoro-bench "$EMPTY" | sed -n 's/.*resident \([0-9]*\) KiB.*/\1/p')
  rm -f "$csv.keep"
  awk -v k="$kept" -v z="$base" -v n="$entries" 'BEGIN {
    printf "resident with the index kept and every folder watched: %d KiB, an empty run %d KiB:\n", k, z
    printf "%.1f bytes per entry (the watches themselves are kernel memory, not counted)\n", (k - z) * 1024 / n }'
  echo
done
