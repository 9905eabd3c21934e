#!/usr/bin/env bash
# Times Parallel::allocatedSize (vantoro-du) against du, gdu and find on a
# generated tree, warm cache, in one hyperfine run; prints the ratios and the
# peak memory of each, and checks our total and entry count against find.
#
# usage: bench/walk.sh [TREE]     (BUILD_DIR defaults to build; the tree is made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TREE=${1:-/tmp/vantoro-bench/tree}
DU="$BUILD_DIR/bench/vantoro-du"
[ -x "$DU" ] || { echo "build first: $DU is missing" >&2; exit 1; }
. bench/tree.sh
ensure_tree

# Correctness: every regular file's blocks once per link, every entry below the root.
read -r ours entries < <("$DU" "$TREE")
want=$(find "$TREE" -xdev -type f -printf '%b\n' | awk '{s += $1} END {printf "%d", s * 512}')
want_entries=$(find "$TREE" -xdev -mindepth 1 | wc -l)
echo "allocated: ours $ours, find $want; entries: ours $entries, find $want_entries"
if [ "$ours" != "$want" ] || [ "$entries" != "$want_entries" ]; then
  echo "MISMATCH" >&2
  exit 1
fi

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
hyperfine -N --warmup 3 --min-runs 15 --export-csv "$csv" \
  -n vantoro-du "$DU $TREE" \
  -n "du -s -B1" "du -s -B1 $TREE" \
  -n "gdu -n -p" "gdu -n -p $TREE" \
  -n "find -printf" "find $TREE -xdev -printf %b\\n"

echo
echo "ratios (their mean time / ours), peak memory:"
ours_mean=$(awk -F, 'NR == 2 {print $2}' "$csv")
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
awk -F, -v ours="$ours_mean" 'NR > 1 {printf "%s\t%.3f s\t%.2fx\n", $1, $2, $2 / ours}' "$csv" |
while IFS=$'\t' read -r name mean ratio; do
  case "$name" in
    vantoro-du) mem=$(rss "$DU" "$TREE") ;;
    "du -s -B1") mem=$(rss du -s -B1 "$TREE") ;;
    "gdu -n -p") mem=$(rss gdu -n -p "$TREE") ;;
    "find -printf") mem=$(rss find "$TREE" -xdev -printf '%b\n') ;;
  esac
  printf '  %-14s %s  %6s  %6d KiB\n' "$name" "$mean" "$ratio" "$mem"
done
