#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz (or $FUZZ_DIR) and
# runs each for $FUZZ_SECONDS (default 30) on a copy of its seed corpus.
# A crash, an out-of-bounds read, undefined behaviour or an allocation above
# the limit fails the script and leaves the input in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORO_FUZZ=ON -DVANTORO_UI=OFF >/dev/null
cmake --build "$FUZZ_DIR" --target index_reader_fuzz -- -j 6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# New inputs go to the scratch folder; the seeds in the tree stay as they are.
# Inputs up to 64 KiB, no single allocation above 4 MiB (64 times the largest input).
(cd "$FUZZ_DIR" && ./tests/fuzz/index_reader_fuzz -max_total_time="$FUZZ_SECONDS" -max_len=65536 \
  -malloc_limit_mb=4 -rss_limit_mb=2048 -print_final_stats=1 "$work" "$OLDPWD/tests/fuzz/corpus")
