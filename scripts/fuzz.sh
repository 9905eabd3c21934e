#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz (or $FUZZ_DIR) and
# runs them on copies of their seed corpora (tests/fuzz/corpus/<target>/)
# within a fixed total time, FUZZ_BUDGET seconds (default 150), however many
# targets there are: all processors run targets side by side and the budget is
# shared out among them. FUZZ_SECONDS gives each target a fixed time instead.
# A crash, an out-of-bounds read, undefined behaviour, an allocation above
# the target's limit or one input taking more than its time limit (its own,
# else FUZZ_TIMEOUT seconds, default 10) fails the script: the log then holds
# the sanitizer's report and the input, in base64 with its size, so the
# failure can be replayed from the log alone (base64 -d > input; ./tests/fuzz/<target> input); the input
# is also left in the build folder. FUZZ_ONLY=name runs one target; FUZZ_JOBS
# sets how many run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_BUDGET=${FUZZ_BUDGET:-150}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-10}
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTORO_FUZZ=ON -DVANTORO_UI=OFF "$@" >/dev/null
cmake --build "$FUZZ_DIR" --target fuzz_all

top=$PWD
fuzz_abs=$(cd "$FUZZ_DIR" && pwd)
# Targets run side by side, one per processor (FUZZ_JOBS at once; at most 4
# unless set, as each may hold up to 2 GiB); each one's lines are printed when
# it ends.
jobs_max=${FUZZ_JOBS:-$(nproc)}
[ "$jobs_max" -ge 1 ] || jobs_max=1
[ "$jobs_max" -le 4 ] || [ -n "${FUZZ_JOBS:-}" ] || jobs_max=4
targets=$(awk -v only="${FUZZ_ONLY:-}" 'NF && (only == "" || $1 == only)' "$FUZZ_DIR/fuzz-targets.txt")
count=$(grep -c . <<<"$targets" || true)
[ "$count" -gt 0 ] || { echo "no fuzz target${FUZZ_ONLY:+ named $FUZZ_ONLY}" >&2; exit 1; }
[ "$jobs_max" -le "$count" ] || jobs_max=$count
# The targets run in rounds of jobs_max; each gets its round's share of the
# budget, never under 2 seconds.
rounds=$(( (count + jobs_max - 1) / jobs_max ))
seconds=${FUZZ_SECONDS:-$(( FUZZ_BUDGET / rounds ))}
[ "$seconds" -ge 2 ] || seconds=2
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# The sanitizer's or libFuzzer's report (from its first error line, else the
# log's end) and every input libFuzzer kept for the failure, printed whole.
report_failure() {  # name work
  local name=$1 work=$2 first artifact
  first=$(grep -n -m1 -E '^==[0-9]+== ?ERROR|runtime error:|ERROR: libFuzzer|^SUMMARY:' "$work/log" | cut -d: -f1 || true)
  if [ -n "$first" ]; then
    sed -n "$((first > 20 ? first - 20 : 1)),\$p" "$work/log" | head -n 300
  else
    tail -n 60 "$work/log"
  fi
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*; do
    [ -f "$artifact" ] || continue
    cp "$artifact" "$fuzz_abs/$name-$(basename "$artifact")" 2>/dev/null || true
    echo "-- input of $name: $(basename "$artifact"), $(stat -c %s "$artifact") bytes, base64:"
    base64 -w 76 "$artifact"
    echo "-- end of input"
  done
}

run_target() {  # name max_len malloc_mb [timeout]
  local name=$1 max_len=$2 malloc_mb=$3 timeout=${4:-0} work seeds status=0
  work=$(mktemp -d)
  seeds="$top/tests/fuzz/corpus/$name"
  mkdir -p "$work/new"
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  local args=("$work/new")
  if [ -d "$seeds" ]; then args+=("$seeds"); fi
  # A target's own time limit, else FUZZ_TIMEOUT: an input slower than it fails.
  [ "$timeout" -gt 0 ] || timeout=$FUZZ_TIMEOUT
  (cd "$FUZZ_DIR" && "./tests/fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" \
    -malloc_limit_mb="$malloc_mb" -rss_limit_mb=2048 -timeout="$timeout" \
    -artifact_prefix="$work/" "${args[@]}") >"$work/log" 2>&1 || status=$?
  {
    echo "== $name (${seconds}s)"
    tail -n 2 "$work/log"
    if [ "$status" -ne 0 ]; then
      report_failure "$name" "$work"
      echo "fuzz target $name failed"
    fi
  } >"$results/$name.out"
  [ "$status" -eq 0 ] || : >"$results/$name.failed"
  rm -rf "$work"
}

running=0
while read -r name max_len malloc_mb timeout; do
  if [ "$running" -ge "$jobs_max" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" "$max_len" "$malloc_mb" "${timeout:-0}" &
  running=$((running + 1))
done <<<"$targets"
wait

cat "$results"/*.out 2>/dev/null || true
if compgen -G "$results/*.failed" >/dev/null; then
  echo "failed: $(cd "$results" && ls -- *.failed | sed 's/\.failed$//' | tr '\n' ' ')"
  exit 1
fi
