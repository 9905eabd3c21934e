#!/usr/bin/env bash
# The app at rest: main-thread wake-ups and processor time of the app process
# itself (read from /proc/PID), on a first launch with the welcome sheet open,
# on a later launch, and after every tool page has been visited and the window
# is back on the Overview; resident memory after start and after the pages.
# Runs in a session of its own (a private session bus and X server, an empty
# home). The machine's load is printed before and after, as other work on it
# shows up in nothing measured here but the wall clock.
#
# usage: bench/idle.sh [SECONDS]     (default 60; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/vantoro-idle-bench"
APP="$BUILD_DIR/Vantoro/vantoro"
[ -x "$BIN" ] && [ -x "$APP" ] || { echo "build first (with the UI): $BIN or $APP is missing" >&2; exit 1; }

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
# The private bus's own messages (failed service activations) go to the error file.
dbus-run-session -- "$BIN" "$APP" "${1:-60}" 2>"$errors" || { cat "$errors" >&2; exit 1; }
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals: at most 10 wakes in 30 s at rest; after every page at most 0.03% of one processor and"
echo "       resident memory within 20% of after start"
