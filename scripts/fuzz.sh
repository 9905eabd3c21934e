#!/usr/bin/env bash
# CI's fuzz step: builds the libFuzzer targets with clang into ./build-fuzz (or
# $FUZZ_DIR) and gives each the same work every time, so a tree always gets
# the same verdict and a failure is the tree's own. A target first runs every
# input of its corpus (tests/fuzz/corpus/<target>/: seeds and past finds),
# then a fixed number of inputs mutated from them with a fixed seed (its RUNS
# in tests/fuzz/CMakeLists.txt; FUZZ_SEED, default 1), in one process.
# Open-ended fuzzing, longer and with a random seed, is scripts/fuzz-explore.sh.
# Limits, FUZZ_ONLY, FUZZ_JOBS and the failure report: scripts/fuzz-common.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
FUZZ_SEED=${FUZZ_SEED:-1}

# Nothing of the run's own may steer the inputs: libFuzzer would mutate with
# the values its targets compare, and those include addresses, temporary
# names and the clock, so no two runs tried the same inputs (exploration keeps
# them). Addresses are laid out the same each run where the kernel lets us.
fixed_layout=(setarch "$(uname -m)" -R)
"${fixed_layout[@]}" true 2>/dev/null || fixed_layout=()

fuzz_mode_args() {  # name runs seeds work
  local inputs=0
  [ -d "$3" ] && inputs=$(find "$3" -maxdepth 1 -type f | wc -l)
  # libFuzzer counts the corpus's inputs among its runs. No reloading of the
  # corpus folder on a clock, which alone could change the inputs' order.
  mode_args=(-seed="$FUZZ_SEED" -runs=$(($2 + inputs)) -reload=0 -use_cmp=0)
  mode_prefix=("${fixed_layout[@]}")
  mode_label="$inputs inputs, then $2 from seed $FUZZ_SEED"
}

fuzz_build "$@"
fuzz_run_all
