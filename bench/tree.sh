# Sourced by the benchmarks: makes the generated trees under /tmp/vantoro-bench when missing.
BENCH_DIR=${BENCH_DIR:-/tmp/vantoro-bench}

# ensure_tree PATH [FILES FOLDERS SHAPE]   (see gen-tree.cpp; defaults 200000 20000 mixed)
ensure_tree() {
  if [ ! -d "$1" ]; then
    mkdir -p "$(dirname "$1")"
    "$BUILD_DIR/bench/vantoro-gentree" "$1" "${2:-200000}" "${3:-20000}" "${4:-mixed}"
  fi
}

# The named trees of the benchmarks: tree (the ordinary one), wide (one folder of
# 200,000 files), chain (200 folders deep, 1,000 files per level), tree2m
# (2,000,000 files in 80,000 folders, none recorded by the index),
# tree2m-rec10 (the same with one file in ten recorded) and tree1m (the
# 1,000,000-entry tree of the disk map and growth benchmarks: a million files
# of the ordinary kind in 100,000 folders).
ensure_named_tree() {
  case "$1" in
    tree) ensure_tree "$BENCH_DIR/tree" ;;
    wide) ensure_tree "$BENCH_DIR/wide" 200000 0 wide ;;
    chain) ensure_tree "$BENCH_DIR/chain" 201000 200 chain ;;
    tree2m) ensure_tree "$BENCH_DIR/tree2m" 2000000 80000 small ;;
    tree2m-rec10) ensure_tree "$BENCH_DIR/tree2m-rec10" 2000000 80000 rec10 ;;
    tree1m) ensure_tree "$BENCH_DIR/tree1m" 1000000 100000 ;;
    *) [ -d "$1" ] || { echo "no tree $1" >&2; return 1; } ;;
  esac
}

# The path of a named tree, or the argument itself.
tree_path() {
  case "$1" in
    tree | wide | chain | tree2m | tree2m-rec10 | tree1m) echo "$BENCH_DIR/$1" ;;
    *) echo "$1" ;;
  esac
}

# Entries below a tree, as find counts them.
entries_of() { find "$1" -xdev -mindepth 1 | wc -l; }

# Peak resident memory of a command in KiB.
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }

# The machine's load, to print beside the figures.
machine_load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"; }

# Spinning processes, one per processor, that keep the machine busy for the
# "busy" rounds; stop_spinners ends them (call it on exit too).
SPINNERS=()
start_spinners() {
  for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    SPINNERS+=($!)
  done
}
stop_spinners() {
  for p in "${SPINNERS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${SPINNERS[@]}"; do wait "$p" 2>/dev/null || true; done
  SPINNERS=()
}
