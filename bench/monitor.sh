#!/usr/bin/env bash
# The system monitor's own processor cost per two-second tick with its panel
# open (process list, rates, graphics and battery on every tick), side by side
# with `top -b -d 2` over the same ticks in one run, with about 500 processes
# on the machine (idle sleepers are added up to that count).
#
# usage: bench/monitor.sh [TICKS]     (default 20; BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
TICKS=${1:-20}
TARGET=${PROCESSES:-500}
BIN="$BUILD_DIR/bench/vantoro-monitor-tick"
[ -x "$BIN" ] || { echo "build first (with the UI): $BIN is missing" >&2; exit 1; }

count() { ls /proc | grep -c '^[0-9]'; }
sleepers=()
cleanup() { [ ${#sleepers[@]} -eq 0 ] || kill "${sleepers[@]}" 2>/dev/null || true; rm -rf "$work"; }
work=$(mktemp -d)
trap cleanup EXIT
need=$((TARGET - $(count)))
for ((i = 0; i < need; i++)); do
  sleep 100000 &
  sleepers+=($!)
done
echo "processes: $(count), ticks: $TICKS (about $((TICKS * 2)) s)"

/usr/bin/time -f "%U %S" -o "$work/ours" "$BIN" "$TICKS" 2> "$work/ours.log" &
ours_pid=$!
/usr/bin/time -f "%U %S" -o "$work/top" top -b -d 2 -n $((TICKS + 1)) > /dev/null &
top_pid=$!
wait "$ours_pid" "$top_pid"

cat "$work/ours.log"
read -r ou os < "$work/ours"
read -r tu ts < "$work/top"
awk -v ou="$ou" -v os="$os" -v tu="$tu" -v ts="$ts" -v n="$TICKS" 'BEGIN {
  ours = (ou + os) / n * 1000; top = (tu + ts) / n * 1000
  printf "  %-22s %7.2f ms of processor per tick (user %.2f s, system %.2f s)\n", "vantoro monitor", ours, ou, os
  printf "  %-22s %7.2f ms of processor per tick (user %.2f s, system %.2f s)\n", "top -b -d 2", top, tu, ts
  if (ours > 0) printf "  top / ours: %.2fx (goal: at least 1)\n", top / ours
}'
