#!/usr/bin/env bash
# Large & Old Files, whole processes:
# 1. LargeFiles::find (vantoro-large find, a new process that builds the
#    index afresh) on the walk benchmark's tree with the "100 MB+" threshold,
#    beside `find -size +104857599c` and `gdu -n -p` of the same tree in one
#    hyperfine run, warm cache; first our list at a threshold that lists files
#    is checked against find's (allocated size, as the index measures).
#    Goal: at least 3x find's speed.
# 2. The verified mover (vantoro-large move) of one file from the disk to
#    /dev/shm beside `cp -p`, in MB/s, with the source's pages dropped before
#    every run (cold) and read in before every run (warm).
#
# usage: bench/large.sh [TREE]   (a named tree of tree.sh or a folder; default: tree)
#        BUILD_DIR (default build), RUNS (default 10), SIZE_MB (moved file, default 512)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
RUNS=${RUNS:-10}
SIZE_MB=${SIZE_MB:-512}
LARGE="$PWD/$BUILD_DIR/bench/vantoro-large"
[ -x "$LARGE" ] || { echo "build first: $LARGE is missing" >&2; exit 1; }
. bench/tree.sh
name=${1:-tree}
ensure_named_tree "$name"
TREE=$(tree_path "$name")

WORK=$(mktemp -d)
SHM=$(mktemp -d /dev/shm/vantoro-large-XXXXXX)
csv=$(mktemp)
trap 'rm -rf "$WORK" "$SHM" "$csv"' EXIT
# A home of its own: the index's cache files, the Trash and the history land there.
export HOME=$WORK/home XDG_CACHE_HOME=$WORK/home/.cache XDG_DATA_HOME=$WORK/home/.local/share
mkdir -p "$HOME"

ratios() {  # prints each command's mean and its ratio to the first one
  awk -F, 'NR == 2 {ours = $2} NR > 1 {printf "  %-28s %.3f s  %6.2fx\n", $1, $2, $2 / ours}' "$csv"
}

echo "== find on $name ($TREE, $(entries_of "$TREE") entries)"
min=200000
"$LARGE" find "$TREE" "$min" | sort >"$WORK/ours"
find "$TREE" -xdev -type f -printf '%b\t%p\n' | awk -F'\t' -v min="$min" '$1 * 512 >= min {print $2}' | sort >"$WORK/find"
echo "files of ${min}+ allocated bytes: ours $(wc -l <"$WORK/ours"), find $(wc -l <"$WORK/find")"
cmp -s "$WORK/ours" "$WORK/find" || { echo "MISMATCH"; diff "$WORK/ours" "$WORK/find" | head; exit 1; }
[ "$("$LARGE" find "$TREE" 104857600 | sort)" = "$(find "$TREE" -xdev -type f -size +104857599c | sort)" ] ||
  { echo "MISMATCH at 100 MB+"; exit 1; }

machine_load
hyperfine -N --warmup 2 --runs "$RUNS" --export-csv "$csv" \
  --prepare "rm -rf $XDG_CACHE_HOME" \
  -n "LargeFiles::find 100 MB+" "$LARGE find $TREE 104857600" \
  -n "find -size +104857599c" "find $TREE -xdev -type f -size +104857599c" \
  -n "gdu -n -p" "gdu -n -p $TREE" | grep -E '^Benchmark|Time|Range'
machine_load
echo "ratios (their mean time / ours; goal: find at least 3x):"
ratios
echo

echo "== verified mover: $SIZE_MB MiB from $(df --output=source "$WORK" | tail -1) to /dev/shm"
head -c "$((SIZE_MB << 20))" /dev/urandom >"$WORK/master.bin"
src=$WORK/movie.bin
# The moved file is a fresh link to the master each time, so the Trash takes a link, not the data.
reset="rm -rf $SHM/* $HOME/.local/share/Trash; ln -f $WORK/master.bin $src"
drop="dd if=$WORK/master.bin iflag=nocache count=0 status=none"
warm="cat $WORK/master.bin >/dev/null"
bash -c "$reset" && "$LARGE" move "$src" "$SHM" && cmp "$WORK/master.bin" "$SHM/movie.bin" ||
  { echo "the mover's copy differs" >&2; exit 1; }
for mode in cold warm; do
  [ "$mode" = cold ] && pre=$drop || pre=$warm
  hyperfine --warmup 1 --runs "$RUNS" --export-csv "$csv" \
    --prepare "$reset; $pre" \
    -n "LargeMover::move ($mode)" "$LARGE move $src $SHM" \
    -n "cp -p ($mode)" "cp -p $src $SHM/" | grep -E '^Benchmark|Time|Range'
  awk -F, -v mb="$SIZE_MB" 'NR == 2 {ours = $2} NR > 1 {printf "  %-26s %7.0f MB/s  %5.2fx\n", $1, mb * 1.048576 / $2, $2 / ours}' "$csv"
done
machine_load
