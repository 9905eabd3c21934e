#!/usr/bin/env bash
# Emptying the Trash for good: TrashBin::empty() (vantoro-trash-empty) of a
# Trash of 100,000 files (9 in 10 in 10,000 folders, 1 in 10 loose; about
# 10,100 items, each with its record) beside rm -rf of an identical copy, in
# one hyperfine run, each run from a fresh copy; measuring alone is timed
# too, so deleting is reported apart (goal: deleting at most 1.3x rm -rf).
# Then the eviction of 10,000 and 100,000 cloud files through the attribute
# provider, with the resident memory and thread count at their peaks (goal:
# memory flat, threads within the pool).
# Usage: bench/trash_empty.sh [build-dir]   (FILES, FOLDERS and RUNS change the sizes;
# BENCH_TMP=/dev/shm works in memory, leaving the disk's own waits out)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:-${BUILD_DIR:-build}}")
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/vantoro-trash-empty"
GEN="$BUILD_DIR/bench/vantoro-gentree"
[ -x "$BIN" ] && [ -x "$GEN" ] || { echo "build first (cmake --build $BUILD_DIR)"; exit 1; }
FILES=${FILES:-100000}
FOLDERS=${FOLDERS:-10000}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

WORK=$(mktemp -d "${BENCH_TMP:-/tmp}/vantoro-trash-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
HOME_DIR="$WORK/home"
TRASH="$HOME_DIR/.local/share/Trash"
# Nine tenths of the files in folders (the generated tree's folders of the
# first two levels each become an item), the last tenth loose files, each an
# item of its own.
mkdir -p "$WORK/template/files" "$WORK/template/info"
"$GEN" "$WORK/gen" "$((FILES - FILES / 10))" "$FOLDERS" small >/dev/null
"$GEN" "$WORK/loose" "$((FILES / 10))" 0 wide >/dev/null
for top in "$WORK/gen"/top*; do
  for mid in "$top"/mid*; do [ -d "$mid" ] && mv "$mid" "$WORK/template/files/${top##*/}-${mid##*/}"; done
  mv "$top" "$WORK/template/files/"
done
find "$WORK/loose" -mindepth 1 -maxdepth 1 -exec mv -t "$WORK/template/files/" {} +
rmdir "$WORK/gen" "$WORK/loose"
for item in "$WORK/template/files"/* "$WORK/template/files"/.[!.]*; do
  [ -e "$item" ] || [ -L "$item" ] || continue
  name=${item##*/}
  printf '[Trash Info]\nPath=/tmp/%s\nDeletionDate=2024-05-01T10:00:00\n' "$name" > "$WORK/template/info/$name.trashinfo"
done
echo "Trash: $(find "$WORK/template/files" -mindepth 1 | wc -l) entries ($(find "$WORK/template/files" -type f | wc -l) files) in $(ls -A "$WORK/template/files" | wc -l) items, $(du -sh "$WORK/template/files" | cut -f1)"

# Before each run: a fresh Trash, and a fresh copy for rm -rf, written out.
cat > "$WORK/prepare.sh" <<PREP
set -e
rm -rf "$TRASH" "$WORK/copy"
mkdir -p "$TRASH" "$WORK/copy"
cp -a "$WORK/template/files" "$WORK/template/info" "\$1"
sync  # nothing of the copy still being written when the run starts
PREP
RUN=(env HOME="$HOME_DIR" XDG_DATA_HOME="$HOME_DIR/.local/share" XDG_CONFIG_HOME="$HOME_DIR/.config")
bash "$WORK/prepare.sh" "$TRASH" && "${RUN[@]}" "$BIN" measure
JSON="$WORK/result.json"
hyperfine -N --runs "${RUNS:-5}" --export-json "$JSON" \
  --prepare "bash $WORK/prepare.sh $TRASH" -n "TrashBin::empty" "${RUN[*]} $BIN empty" \
  --prepare "bash $WORK/prepare.sh $TRASH" -n "measuring only" "${RUN[*]} $BIN measure" \
  --prepare "bash $WORK/prepare.sh $WORK/copy" -n "rm -rf" "rm -rf $WORK/copy"
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
empty, measure, rm = r["TrashBin::empty"], r["measuring only"], r["rm -rf"]
deleting = empty - measure
print(f"TrashBin::empty {empty * 1000:.0f} ms = measuring {measure * 1000:.0f} ms + deleting {deleting * 1000:.0f} ms; "
      f"rm -rf {rm * 1000:.0f} ms")
print(f"deleting / rm -rf: {deleting / rm:.2f} (goal: at most 1.3); whole emptying / rm -rf: {empty / rm:.2f}")
PY
rm -rf "$WORK/template" "$WORK/copy" "$TRASH"

for n in 10000 100000; do
  "$BIN" evict "$WORK/evict$n" "$n"
  rm -rf "$WORK/evict$n"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
