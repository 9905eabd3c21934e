#!/usr/bin/env bash
# The similar-photo search (`vantoro-similar`, what the Similar Photos page
# runs) on labelled corpora of real photographs: precision and recall of its
# groups at the 0.4 threshold and over a sweep from 0.2 to 0.6, recall per
# kind of copy, beside findimagedupes -t 95%; the largest distance of each
# kind of copy to its photo and the smallest between different photos; then
# both tools' wall and processor time, run in turn, warm page cache.
#
# The corpora (bench/similar_corpus.sh makes them under CORPUS when missing):
# tune, the set the print was calibrated on: the left and right 60 % of 39
# photographs of plasma-workspace-wallpapers, mate-backgrounds and
# lomiri-wallpapers (overlapping crops of one photo, look-alikes of one
# palette); held, kept out of the calibration: kphotoalbum's 24 demo photos,
# several of them shots of one scene; scenes, whole photos of one palette and
# layout (scratch's 61 backgrounds, rooms, fields and shores, several of one
# place, and the wallpapers of tune), on which texture was calibrated; and
# scenes-held, kept out of it: kphotoalbum's and ukui's photos. Each photo
# has 27 copies: resized to 50 % and 150 %, JPEG quality 40, PNG, HEIC with
# a thumbnail, contrast, saturation,
# brightness up and down, sharpened, noise, blur, watermark, caption, EXIF
# orientation, 8 % and 10 % centre crops, 5 % and 10 % off one side, turned
# 2 and 3 degrees and cropped to the picture, grayscale, sepia, a 5 %
# letterbox, a white frame, a white mat with a dark line and a
# semi-transparent notice across the centre.
# A scan compares a photo only with the twelve after it in creation order,
# so each set is written as three folders, each photo with at most eleven of
# its copies, scanned one at a time.
# findimagedupes runs as installed and with OMP_NUM_THREADS=1 (on a busy
# machine its OpenMP threads spin and it is many times slower); our ratio is
# against the faster of the two.
# Usage: bench/similar.sh [SET ...]   (SET: tune, held, scenes, scenes-held, fresh, opencv, puzzles, monuments, panoramas,
#   jpegs, night, small, horizons, horizons-marked, album, album-marked, tracks, tracks-marked, horizon-copies;
#   default the first four)
# fresh: scikit-image's sample photographs, on which nothing was tuned.
# opencv: OpenCV's sample photographs, also untuned, with shots of one scene and a stereo pair.
# puzzles: palapeli's puzzle photographs and scikit-learn's two sample photos, also untuned.
# monuments: gcompris-qt's photographs of monuments and animals and lxqt-themes' photographs, also untuned.
# panoramas: neighbouring sections of Stellarium's photographed horizons, also untuned.
# jpegs: the JPEGs of tune, held and scenes of at most 1,200 pixels on the long side (no HEIC or PNG; many small).
# night: held's photos made night photos (darkened or dull), with their copies, a notice across the centre among them.
# small: held's photos and copies shrunk to 1,040 pixels at most (about 0.8 megapixels).
# horizon-copies: every fifth photo of horizons with its copies (tuned on).
# horizons, album: different photos only (Stellarium's horizons under one pale sky; gcompris-qt's photographs),
#   every pair measured; horizons-marked, album-marked: the same under one watermark. Tuned on: horizons,
#   horizons-marked and night; album and album-marked were kept out.
# tracks, tracks-marked: the same of torcs-data's track backgrounds (hills, mountains by day and night, plains,
#   cloudy skies), wide horizons never tuned on.
# BUILD_DIR (default build) holds bench/vantoro-similar; CORPUS (default
# /tmp/vantoro-bench-similar-2) the sets; ROUNDS (default 5) the timed runs of each tool.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/tree.sh
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$PWD/$BUILD_DIR/bench/vantoro-similar"
CORPUS=${CORPUS:-/tmp/vantoro-bench-similar-2}
ROUNDS=${ROUNDS:-5}
[ -x "$BIN" ] || { echo "build vantoro-similar first (cmake --build $BUILD_DIR --target vantoro-similar)"; exit 1; }
for tool in convert identify heif-enc findimagedupes python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install.sh installs it)"; exit 1; }
done
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(tune held scenes scenes-held)

for set in "${sets[@]}"; do
  folder=$CORPUS/$set
  if [ ! -f "$folder/.complete" ]; then
    echo "making the $set corpus in $folder..."
    bash bench/similar_corpus.sh "$set" "$folder"
  fi
  files=$(find "$folder" -type f \( -name '*.jpg' -o -name '*.png' -o -name '*.heic' \) | wc -l)
  echo "== $set: $files pictures, $(du -s -B1 --apparent-size --exclude=.complete "$folder" | cut -f1) bytes"
  case "$set" in
    horizons | horizons-marked | album | album-marked | tracks | tracks-marked) python3 bench/similar_score.py apart "$BIN" "$folder" ;;
    *) python3 bench/similar_score.py accuracy "$BIN" "$folder" ;;
  esac

  find "$folder" -type f -print0 | xargs -0 cat >/dev/null
  machine_load
  echo "  one search of all $files pictures of the set, warm page cache:"
  python3 bench/similar_score.py speed "$BIN" "$folder" "$ROUNDS"
  machine_load
done
