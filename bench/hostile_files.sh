#!/usr/bin/env bash
# Files of a user's folders that declare far more work than their size, each
# beside a normal one: flat pictures of tens to hundreds of megapixels in
# under 1 MB (and PNGs of 52 megapixels padded to 830 kB), a progressive JPEG
# of 316 scans, one of 48 megapixels whose coefficients are as few bytes as a
# real photo's at most (and its arithmetic coded twin), a HEIF grid whose
# 1,600 references each name a 512 x 240 picture (999 kB), HEIF pictures coded
# at 8192 x 8192 that state 64 x 64 (HEVC, and AV1 under HEIF's general
# brand), login profiles of 64 KiB that grow the PATH a line at a time, and a
# folder of 1,000,000 entries that the helper measures. Then files whose
# chunks, tags, boxes or markers declare more than they carry: PNGs of 120
# text chunks each inflating to 7.9 MB (zTXt and iTXt) and one of 31
# megapixels padded to 1 MB with them, one of 1,100 short chunks; a TIFF of
# 4,000 tags naming one 250 kB region and one of 1,500 tags, two of 16 x
# 1,000,000 pixels in a strip a row or JPEG strips of 8 rows and one of 256 x
# 62,500 in a strip a row (as many strips as it may have), two of 8 JPEG
# strips of 98 scans (one JPEG shared, or a copy each, padded to 1 MB); JPEGs
# of 2,000 application markers or EXIF blocks (131 MB); HEIF pictures coded
# 8192 x 8192 that say 64 x 64, after 2,048 other properties, with a
# configuration of 70 kB, or with their coding in their data, an AV1 one after
# 2,048 items that are not there, a grid whose "dimg" size says 8, and one
# that is no IDR picture, following 8 pictures of 3968 x 3968 that the decoder
# makes up; the flat PNG, TIFF, JPEG and HEIF grid at the start of 3 GB sparse
# files; and the MIME globs of a folder named 120 times by five paths, 4 MiB
# of 150,000 globs, and of 1,024 folders of sparse files of 4 MiB, as System
# Junk and the organizer's types read them.
# Prints each reading's elapsed time, processor time and peak memory
# (/usr/bin/time) and the machine's load (goal: each under a second of
# processor time and 150 MB, about what a normal file costs).
# Usage: bench/hostile_files.sh [build-dir] [photo ...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
[ $# -eq 0 ] || shift
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/vantoro-hostile-files"
[ -x "$BIN" ] || { echo "build vantoro-hostile-files first"; exit 1; }
. bench/tree.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timed() {  # label command...
  local label=$1 out
  shift
  out=$( { /usr/bin/time -f '%e s (%U+%S s processor), %M KB' "$@" >"$work/answer"; } 2>&1 | tail -n 1)
  printf '%-40s %-44s %s\n' "$label" "$out" "$(cat "$work/answer")"
}

machine_load
"$BIN" make jpeg-scans "$work/scans.jpg" 2048 2048
"$BIN" make jpeg-progressive "$work/progressive.jpg" 8192 8192
"$BIN" make jpeg-tiles "$work/tiles.jpg" 8000 6000
"$BIN" make jpeg-tiles-arithmetic "$work/tiles-arithmetic.jpg" 8000 6000
"$BIN" make jpeg "$work/flat.jpg" 16000 16000
"$BIN" make png "$work/flat.png" 17000 17000
"$BIN" make png16i "$work/flat16i.png" 10000 10000
"$BIN" make png-padded "$work/padded.png" 7200 7200
"$BIN" make png16i-padded "$work/padded16i.png" 7200 7200
"$BIN" make tiff "$work/flat.tif" 17000 17000
"$BIN" make heif-references "$work/references.heic" tests/fixtures/Platform/heif/tiles-1600.heic
# Encoding these takes a minute.
"$BIN" make heif-coded-larger "$work/coded-larger.heic" 8192 8192
"$BIN" make heif-av1-coded-larger "$work/av1-coded-larger.heic" 8192 8192
"$BIN" make png-ztxt "$work/ztxt.png" 120
"$BIN" make png-itxt "$work/itxt.png" 120
"$BIN" make png-ztxt-padded "$work/ztxt-padded.png" 5600 5600
"$BIN" make png-chunks "$work/chunks.png" 1100
"$BIN" make tiff-tags "$work/tags.tif" 4000 250000
"$BIN" make tiff-tags "$work/many-tags.tif" 1500 4
"$BIN" make tiff-tall "$work/tall.tif" 16 1000000
"$BIN" make tiff-tall-jpeg "$work/tall-jpeg.tif" 16 1000000
"$BIN" make tiff-tall "$work/rows.tif" 256 62500
"$BIN" make tiff-jpeg-shared "$work/jpeg-shared.tif" 4000 2000
"$BIN" make tiff-jpeg-copies "$work/jpeg-copies.tif" 4000 2000
"$BIN" make jpeg-markers "$work/markers.jpg" 2000
"$BIN" make jpeg-exif-markers "$work/exif-markers.jpg" 2000
"$BIN" make heif-filler-properties "$work/filler-properties.heic" "$work/coded-larger.heic"
"$BIN" make heif-large-configuration "$work/large-configuration.heic" "$work/coded-larger.heic"
"$BIN" make heif-sps-in-data "$work/coding-in-data.heic" "$work/coded-larger.heic"
"$BIN" make heif-av1-filler-items "$work/filler-items.heic" "$work/av1-coded-larger.heic"
"$BIN" make heif-lying-references "$work/lying-references.heic" tests/fixtures/Platform/heif/tiles-1600.heic
for f in flat.png flat.tif flat.jpg; do cp "$work/$f" "$work/sparse-$f" && truncate -s 3G "$work/sparse-$f"; done
"$BIN" make tiff-strips "$work/sparse-strips.tif" 17000 17000 && truncate -s 3G "$work/sparse-strips.tif"
cp tests/fixtures/Platform/heif/tiles-1600.heic "$work/sparse-tiles.heic" && truncate -s 3G "$work/sparse-tiles.heic"
for f in "$work"/scans.jpg "$work"/progressive.jpg "$work"/tiles.jpg "$work"/tiles-arithmetic.jpg "$work"/flat.jpg \
  "$work"/flat.png "$work"/flat16i.png "$work"/padded.png "$work"/padded16i.png "$work"/flat.tif "$work"/references.heic "$work"/coded-larger.heic \
  "$work"/av1-coded-larger.heic "$work"/ztxt.png "$work"/itxt.png "$work"/ztxt-padded.png "$work"/chunks.png \
  "$work"/tags.tif "$work"/many-tags.tif "$work"/tall.tif "$work"/tall-jpeg.tif "$work"/rows.tif \
  "$work"/jpeg-shared.tif "$work"/jpeg-copies.tif "$work"/markers.jpg "$work"/exif-markers.jpg \
  "$work"/filler-properties.heic "$work"/large-configuration.heic "$work"/coding-in-data.heic "$work"/filler-items.heic \
  "$work"/lying-references.heic tests/fixtures/Platform/heif/inter-picture.heic "$work"/sparse-*; do
  timed "$(basename "$f") ($(stat -c %s "$f") B, $(du -k "$f" | cut -f1) KB held)" "$BIN" print "$f"
done
for f in "$@"; do
  timed "$(basename "$f") ($(stat -c %s "$f") B)" "$BIN" print "$f"
done

mkdir -p "$work/globs/mime"
"$BIN" make globs "$work/globs/mime/globs2" 150000
ln -s "$work/globs" "$work/globs-link"
timed "globs2 of 4 MiB named 120 times" env XDG_DATA_HOME="$work/none" \
  XDG_DATA_DIRS="$(for i in $(seq 24); do printf '%s:' "$work/globs" "$work/globs/" "$work/globs/." "$work//globs" \
    "$work/globs-link"; done)" "$BIN" globs
for i in $(seq 1024); do mkdir -p "$work/sparse-globs/$i/mime" && truncate -s 4M "$work/sparse-globs/$i/mime/globs2"; done
timed "1,024 sparse globs2 of 4 MiB" env XDG_DATA_HOME="$work/none" \
  XDG_DATA_DIRS="$(printf "$work/sparse-globs/%s:" $(seq 1024))$work/globs" "$BIN" globs

for kind in profile-doubled profile-grown; do
  mkdir -p "$work/$kind"
  "$BIN" make "$kind" "$work/$kind/.profile"
  cp "$work/$kind/.profile" "$work/$kind/.bash_profile"
  cp "$work/$kind/.profile" "$work/$kind/.zprofile"
  timed "$kind (3 x 64 KiB)" "$BIN" folders "$work/$kind"
done
mkdir -p "$work/debian"
[ -f /etc/skel/.profile ] && cp /etc/skel/.profile "$work/debian/.profile"
timed "Debian's .profile" "$BIN" folders "$work/debian"

mkdir -p "$work/home/cache/many" "$work/home/cache/normal"
"$BIN" make entries "$work/home/cache/many" 1000000
"$BIN" make entries "$work/home/cache/normal" 10000
timed "folder of 1,000,000 entries" "$BIN" kilobytes "$work/home/cache/many"
timed "folder of 10,000 entries" "$BIN" kilobytes "$work/home/cache/normal"

# One account's cache of 1,000,000 files beside a save, and then also a folder
# of 199,990 empty folders, in the helper's listing of the other homes; then
# 1,000 cache folders of 200 empty folders each, which the listing of one home
# looks through within one walk's work.
root="$work/root"
mkdir -p "$root/etc" "$root/home/ann/.cache/game/saves" "$root/home/ann/.cache/game/many" "$root/home/bob/.cache/pip/http"
printf 'ann:x:4242:4242::/home/ann:/bin/bash\nbob:x:4243:4243::/home/bob:/bin/bash\n' >"$root/etc/passwd"
head -c 65536 /dev/urandom >"$root/home/ann/.cache/game/saves/slot1.sav"
"$BIN" make entries "$root/home/ann/.cache/game" 1000000
head -c 65536 /dev/urandom >"$root/home/bob/.cache/pip/http/blob"
timed "helper's junk, a cache of 1,000,000 files" "$BIN" junk "$root"
"$BIN" make folders "$root/home/ann/.cache/game/many" 199990
timed "the same and 199,990 empty folders" "$BIN" junk "$root"
# Another account's caches folder of 1,000 folders of 200 empty folders each, beside a save.
nested="$work/nested"
mkdir -p "$nested/etc" "$nested/home/ann/.cache/game/saves"
printf 'ann:x:4242:4242::/home/ann:/bin/bash\n' >"$nested/etc/passwd"
head -c 65536 /dev/urandom >"$nested/home/ann/.cache/game/saves/slot1.sav"
for i in $(seq 1000); do
  mkdir "$nested/home/ann/.cache/c$i"
  "$BIN" make folders "$nested/home/ann/.cache/c$i" 200
done
timed "1,000 caches of 200 empty folders" "$BIN" junk "$nested"
machine_load
