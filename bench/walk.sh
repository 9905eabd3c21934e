#!/usr/bin/env bash
# Times Parallel::allocatedSize (vantoro-du) against du, gdu and find on
# generated trees, warm cache, one hyperfine run per tree; prints the ratios
# and the peak memory of each, per entry too, and first checks our total and
# entry count against find.
#
# usage: bench/walk.sh [TREE...]   (named trees of tree.sh or folders; default: tree wide chain tree2m)
#        BUILD_DIR (default build), RUNS (default 10) runs of each command
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
RUNS=${RUNS:-10}
DU="$BUILD_DIR/bench/vantoro-du"
[ -x "$DU" ] || { echo "build first: $DU is missing" >&2; exit 1; }
. bench/tree.sh
[ $# -gt 0 ] || set -- tree wide chain tree2m
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT

for name in "$@"; do
  ensure_named_tree "$name"
  TREE=$(tree_path "$name")
  echo "== $name ($TREE)"
  # Correctness: every regular file's blocks once per link, every entry below the root.
  # (%.0f: awk's %d stops at 2^31 - 1.)
  read -r ours entries < <("$DU" "$TREE")
  want=$(find "$TREE" -xdev -type f -printf '%b\n' | awk '{s += $1} END {printf "%.0f", s * 512}')
  want_entries=$(entries_of "$TREE")
  echo "allocated: ours $ours, find $want; entries: ours $entries, find $want_entries"
  if [ "$ours" != "$want" ] || [ "$entries" != "$want_entries" ]; then
    echo "MISMATCH" >&2
    exit 1
  fi

  machine_load
  hyperfine -N --warmup 2 --runs "$RUNS" --export-csv "$csv" \
    -n vantoro-du "$DU $TREE" \
    -n "du -s -B1" "du -s -B1 $TREE" \
    -n "gdu -n -p" "gdu -n -p $TREE" \
    -n "find -printf" "find $TREE -xdev -printf %b\\n" | grep -E '^Benchmark|Time|Range'
  machine_load

  echo "ratios (their mean time / ours), peak memory, per entry ($entries entries):"
  ours_mean=$(awk -F, 'NR == 2 {print $2}' "$csv")
  awk -F, -v ours="$ours_mean" 'NR > 1 {printf "%s\t%.3f s\t%.2fx\n", $1, $2, $2 / ours}' "$csv" |
  while IFS=$'\t' read -r tool mean ratio; do
    case "$tool" in
      vantoro-du) mem=$(rss "$DU" "$TREE") ;;
      "du -s -B1") mem=$(rss du -s -B1 "$TREE") ;;
      "gdu -n -p") mem=$(rss gdu -n -p "$TREE") ;;
      "find -printf") mem=$(rss find "$TREE" -xdev -printf '%b\n') ;;
    esac
    awk -v t="$tool" -v m="$mean" -v r="$ratio" -v k="$mem" -v n="$entries" \
      'BEGIN {printf "  %-14s %s  %6s  %8d KiB  %6.1f B/entry\n", t, m, r, k, k * 1024 / n}'
  done
  echo
done
