#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz (or $FUZZ_DIR) and
# runs each for $FUZZ_SECONDS (default 10) on a copy of its seed corpus
# (tests/fuzz/corpus/<target>/). A crash, an out-of-bounds read, undefined
# behaviour or an allocation above the target's limit fails the script and
# leaves the input in the build folder. FUZZ_ONLY=name runs one target.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORO_FUZZ=ON -DVANTORO_UI=OFF "$@" >/dev/null
cmake --build "$FUZZ_DIR" --target fuzz_all

top=$PWD
while read -r name max_len malloc_mb; do
  [ -n "$name" ] || continue
  if [ -n "${FUZZ_ONLY:-}" ] && [ "$FUZZ_ONLY" != "$name" ]; then continue; fi
  work=$(mktemp -d)
  seeds="$top/tests/fuzz/corpus/$name"
  mkdir -p "$work/new"
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  args=("$work/new")
  if [ -d "$seeds" ]; then args+=("$seeds"); fi
  echo "== $name (${FUZZ_SECONDS}s)"
  status=0
  (cd "$FUZZ_DIR" && "./tests/fuzz/$name" -max_total_time="$FUZZ_SECONDS" -max_len="$max_len" \
    -malloc_limit_mb="$malloc_mb" -rss_limit_mb=2048 "${args[@]}") >"$work/log" 2>&1 || status=$?
  tail -n 2 "$work/log"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/log"
    echo "fuzz target $name failed"
    rm -rf "$work"
    exit 1
  fi
  rm -rf "$work"
done < "$FUZZ_DIR/fuzz-targets.txt"
