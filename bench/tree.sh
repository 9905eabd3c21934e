# Sourced by the benchmarks: makes the generated tree at $TREE when it is missing.
ensure_tree() {
  if [ ! -d "$TREE" ]; then
    mkdir -p "$(dirname "$TREE")"
    "$BUILD_DIR/bench/vantoro-gentree" "$TREE"
  fi
}
