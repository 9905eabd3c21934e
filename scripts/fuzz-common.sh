# Sourced by scripts/fuzz.sh (CI's fixed runs) and scripts/fuzz-explore.sh
# (open-ended runs): builds the libFuzzer targets with clang into $FUZZ_DIR and
# runs them side by side, one per processor (FUZZ_JOBS at once; at most 4
# unless set, as each may hold up to 2 GiB), each in one process with its
# limits: inputs up to the target's MAX_LEN, no allocation above its
# MALLOC_MB, 2 GiB in all, no input slower than its TIMEOUT (else
# FUZZ_TIMEOUT seconds, default 10). FUZZ_ONLY=name runs one target.
#
# A crash, an out-of-bounds read, undefined behaviour, a leak or a broken limit
# fails the target: the log then holds the sanitizer's report and the input, in
# base64 with its size, so the failure can be replayed from the log alone
# (base64 -d > input; ./tests/fuzz/<target> input); the input is also left in
# the build folder.

FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-10}

# fuzz_build [cmake options...]: configures and builds every target.
fuzz_build() {
  cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTORO_FUZZ=ON -DVANTORO_UI=OFF "$@" >/dev/null
  cmake --build "$FUZZ_DIR" --target fuzz_all
}

# fuzz_targets: the lines "name max_len malloc_mb timeout runs" of the targets
# to run; fuzz_count: how many.
fuzz_targets() {
  awk -v only="${FUZZ_ONLY:-}" 'NF && (only == "" || $1 == only)' "$FUZZ_DIR/fuzz-targets.txt"
}
fuzz_count() {
  local count
  count=$(fuzz_targets | grep -c . || true)
  [ "$count" -gt 0 ] || { echo "no fuzz target${FUZZ_ONLY:+ named $FUZZ_ONLY}" >&2; exit 1; }
  echo "$count"
}

# How many targets run at once.
fuzz_jobs() {
  local jobs_max count
  jobs_max=${FUZZ_JOBS:-$(nproc)}
  [ "$jobs_max" -ge 1 ] || jobs_max=1
  [ "$jobs_max" -le 4 ] || [ -n "${FUZZ_JOBS:-}" ] || jobs_max=4
  count=$(fuzz_count) || exit 1
  [ "$jobs_max" -le "$count" ] || jobs_max=$count
  echo "$jobs_max"
}

# The sanitizer's or libFuzzer's report (from its first error line, else the
# log's end) and every input libFuzzer kept for the failure, printed whole.
fuzz_report_failure() {  # name work
  local name=$1 work=$2 first artifact
  first=$(grep -n -m1 -E '^==[0-9]+== ?ERROR|runtime error:|ERROR: libFuzzer|^SUMMARY:' "$work/log" | cut -d: -f1 || true)
  if [ -n "$first" ]; then
    sed -n "$((first > 20 ? first - 20 : 1)),\$p" "$work/log" | head -n 300
  else
    tail -n 60 "$work/log"
  fi
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*; do
    [ -f "$artifact" ] || continue
    cp "$artifact" "$FUZZ_DIR/$name-$(basename "$artifact")" 2>/dev/null || true
    echo "-- input of $name: $(basename "$artifact"), $(stat -c %s "$artifact") bytes, base64:"
    base64 -w 76 "$artifact"
    echo "-- end of input"
  done
}

# fuzz_run_target name max_len malloc_mb timeout runs results: runs one target
# on its corpus with the arguments that the caller's fuzz_mode_args sets
# (mode_args, mode_label; mode_out, the folder new inputs go to; mode_prefix,
# a command the target runs under).
fuzz_run_target() {
  local name=$1 max_len=$2 malloc_mb=$3 timeout=$4 runs=$5 results=$6 work seeds status=0
  local mode_args=() mode_label="" mode_out="" mode_prefix=()
  work=$(mktemp -d)
  seeds="$PWD/tests/fuzz/corpus/$name"
  fuzz_mode_args "$name" "$runs" "$seeds" "$work"
  [ -n "$mode_out" ] || mode_out="$work/new"
  mkdir -p "$mode_out"
  mode_out=$(realpath "$mode_out")
  # New inputs go to the first folder; the seeds in the tree stay as they are.
  local dirs=("$mode_out")
  if [ -d "$seeds" ]; then dirs+=("$seeds"); fi
  [ "$timeout" -gt 0 ] || timeout=$FUZZ_TIMEOUT
  (cd "$FUZZ_DIR" && "${mode_prefix[@]}" "./tests/fuzz/$name" "${mode_args[@]}" -max_len="$max_len" \
    -malloc_limit_mb="$malloc_mb" -rss_limit_mb=2048 -timeout="$timeout" \
    -artifact_prefix="$work/" "${dirs[@]}") >"$work/log" 2>&1 || status=$?
  {
    echo "== $name ($mode_label)"
    grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs' "$work/log" || tail -n 2 "$work/log"
    if [ "$status" -ne 0 ]; then
      fuzz_report_failure "$name" "$work"
      echo "fuzz target $name failed"
    fi
  } >"$results/$name.out"
  [ "$status" -eq 0 ] || : >"$results/$name.failed"
  rm -rf "$work"
}

# fuzz_run_all: runs every target, jobs at a time, prints each one's lines when
# all have ended, and fails when one did.
fuzz_run_all() {
  local jobs_max running=0 results name max_len malloc_mb timeout runs
  jobs_max=$(fuzz_jobs)
  results=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$results'" EXIT
  while read -r name max_len malloc_mb timeout runs; do
    if [ "$running" -ge "$jobs_max" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    fuzz_run_target "$name" "$max_len" "$malloc_mb" "${timeout:-0}" "${runs:-0}" "$results" &
    running=$((running + 1))
  done < <(fuzz_targets)
  wait

  cat "$results"/*.out 2>/dev/null || true
  if compgen -G "$results/*.failed" >/dev/null; then
    echo "failed: $(cd "$results" && ls -- *.failed | sed 's/\.failed$//' | tr '\n' ' ')"
    return 1
  fi
}
