#!/usr/bin/env bash
# Open-ended fuzzing, for developers: the targets of CI's fuzz step
# (scripts/fuzz.sh) run with a random seed for a time, FUZZ_BUDGET seconds in
# all (default 600) shared out among the targets, or FUZZ_SECONDS each. Each
# target starts from its corpus and from what earlier explorations kept in
# $FUZZ_DIR/explore/<target>/, where the inputs that reach new code are kept.
# A failure prints its input like CI's step: once the fault is mended, the
# input joins tests/fuzz/corpus/<target>/ in the same commit, so CI replays it
# from then on. Limits, FUZZ_ONLY, FUZZ_JOBS: scripts/fuzz-common.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
FUZZ_BUDGET=${FUZZ_BUDGET:-600}

fuzz_build "$@"
# The targets run in rounds of FUZZ_JOBS; each gets its round's share of the
# budget, never under 2 seconds.
rounds=$(( ($(fuzz_count) + $(fuzz_jobs) - 1) / $(fuzz_jobs) ))
seconds=${FUZZ_SECONDS:-$(( FUZZ_BUDGET / rounds ))}
[ "$seconds" -ge 2 ] || seconds=2

fuzz_mode_args() {  # name runs seeds work
  local seed
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  mode_args=(-seed="$seed" -max_total_time="$seconds")
  mode_label="${seconds}s from seed $seed"
  mode_out="$FUZZ_DIR/explore/$1"
}

fuzz_run_all
