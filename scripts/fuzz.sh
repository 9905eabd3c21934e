#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz (or $FUZZ_DIR) and
# runs each for $FUZZ_SECONDS (default 10) on a copy of its seed corpus
# (tests/fuzz/corpus/<target>/). A crash, an out-of-bounds read, undefined
# behaviour or an allocation above the target's limit fails the script and
# leaves the input in the build folder. FUZZ_ONLY=name runs one target;
# FUZZ_JOBS sets how many run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORO_FUZZ=ON -DVANTORO_UI=OFF "$@" >/dev/null
cmake --build "$FUZZ_DIR" --target fuzz_all

top=$PWD
# Targets run side by side (FUZZ_JOBS at once, default half the processors, at
# most 4: each may hold up to 2 GiB); each one's lines are printed when it ends.
jobs_max=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs_max" -ge 1 ] || jobs_max=1
[ "$jobs_max" -le 4 ] || [ -n "${FUZZ_JOBS:-}" ] || jobs_max=4
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_target() {  # name max_len malloc_mb
  local name=$1 max_len=$2 malloc_mb=$3 work seeds status=0
  work=$(mktemp -d)
  seeds="$top/tests/fuzz/corpus/$name"
  mkdir -p "$work/new"
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  local args=("$work/new")
  if [ -d "$seeds" ]; then args+=("$seeds"); fi
  (cd "$FUZZ_DIR" && "./tests/fuzz/$name" -max_total_time="$FUZZ_SECONDS" -max_len="$max_len" \
    -malloc_limit_mb="$malloc_mb" -rss_limit_mb=2048 "${args[@]}") >"$work/log" 2>&1 || status=$?
  {
    echo "== $name (${FUZZ_SECONDS}s)"
    tail -n 2 "$work/log"
    if [ "$status" -ne 0 ]; then
      tail -n 60 "$work/log"
      echo "fuzz target $name failed"
    fi
  } >"$results/$name.out"
  [ "$status" -eq 0 ] || : >"$results/$name.failed"
  rm -rf "$work"
}

running=0
while read -r name max_len malloc_mb; do
  [ -n "$name" ] || continue
  if [ -n "${FUZZ_ONLY:-}" ] && [ "$FUZZ_ONLY" != "$name" ]; then continue; fi
  if [ "$running" -ge "$jobs_max" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" "$max_len" "$malloc_mb" &
  running=$((running + 1))
done < "$FUZZ_DIR/fuzz-targets.txt"
wait

cat "$results"/*.out 2>/dev/null || true
if compgen -G "$results/*.failed" >/dev/null; then
  echo "failed: $(cd "$results" && ls -- *.failed | sed 's/\.failed$//' | tr '\n' ' ')"
  exit 1
fi
