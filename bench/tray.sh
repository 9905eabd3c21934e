#!/usr/bin/env bash
# The app in the tray only, in "CPU usage" mode (its icon redrawn from every
# two-second reading), beside `top -b -d 2` over the same minute in one run:
# processor time of each. Runs in a session of its own (a private session
# bus, a private X server, a tray host that fetches every new icon).
#
# usage: bench/tray.sh [SECONDS]     (default 60; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
SECONDS_RUN=${1:-60}
BIN="$BUILD_DIR/bench/vantoro-tray-bench"
APP="$BUILD_DIR/Vantoro/vantoro"
[ -x "$BIN" ] && [ -x "$APP" ] || { echo "build first (with the UI): $BIN or $APP is missing" >&2; exit 1; }

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
echo "processes: $(ls /proc | grep -c '^[0-9]'), processors: $(nproc), $SECONDS_RUN s"
# The private bus's own messages (failed service activations) go to the error file.
result=$(dbus-run-session -- "$BIN" "$APP" "$SECONDS_RUN" 2>"$errors") || { cat "$errors" >&2; exit 1; }
read -r ours top fetches <<< "$result"
awk -v o="$ours" -v t="$top" -v f="$fetches" -v s="$SECONDS_RUN" 'BEGIN {
  printf "  %-28s %7.3f s of processor (%.2f%% of one), %d icons fetched by the host\n", "vantoro, tray only, CPU usage", o, o / s * 100, f
  printf "  %-28s %7.3f s of processor (%.2f%% of one)\n", "top -b -d 2", t, t / s * 100
  if (o > 0) printf "  top / ours: %.2fx (goal: at least 1)\n", t / o
}'
