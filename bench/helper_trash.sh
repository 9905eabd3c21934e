#!/usr/bin/env bash
# The helper's trash job with a long moved-items log: 2,000 items moved in one
# call through the daemon built for tests (on a fixture root of its own), once
# with an empty log and once with a log of 19,500 lines, which the call takes
# past its 20,000-line limit. Prints both times and their ratio (goal: at most 2).
# Then one folder of 200,000 empty folders, and one of 99,999 (the most the
# helper's bound of work lets through), each moved in one call to a fresh
# daemon: the daemon's processor time, the call's wall time and the daemon's
# peak memory, beside `du -skx` reading the same folder (goal: under 2 s of
# processor time each).
# Usage: sudo bench/helper_trash.sh [build-dir]   (needs the tests built there)
# ITEMS, LINES and RUNS change the first rows, FOLDERS and FOLDER_RUNS the
# others; ONLY=log or ONLY=folders runs one part. DAEMON and CALL name another
# build of the daemon and its client (a daemon admits the client it was built with).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:-${BUILD_DIR:-build}}")
DAEMON=${DAEMON:-$BUILD_DIR/tests/VantoroHelper/vantoro-helper-test}
CALL=${CALL:-$BUILD_DIR/tests/VantoroHelper/helper_call}
[ "$(id -u)" = 0 ] || { echo "the helper runs as root: run this as root"; exit 1; }
[ -x "$DAEMON" ] && [ -x "$CALL" ] || { echo "build the tests first (cmake --build $BUILD_DIR)"; exit 1; }
ITEMS=${ITEMS:-2000}
LINES=${LINES:-19500}
FOLDERS=${FOLDERS:-200000 99999}
ONLY=${ONLY:-}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantoro-helper-bench-XXXXXX")
chmod 755 "$WORK"
daemon_pid=
trap '[ -z "$daemon_pid" ] || kill "$daemon_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
ROOT="$WORK/root"
mkdir -m 755 "$ROOT" "$WORK/tools" "$WORK/sock"
cp "$BUILD_DIR"/helper-test-tools/* "$WORK/tools/"
mkdir -m 700 "$ROOT/root"
LOG="$ROOT/var/lib/vantoro/helper-moved.log"

start_daemon() {
  rm -f "$WORK/sock/helper.sock"
  "$DAEMON" --root "$ROOT" --bin "$WORK/tools" --listen "$WORK/sock/helper.sock" 2>> "$WORK/daemon.log" &
  daemon_pid=$!
  for _ in $(seq 200); do [ -S "$WORK/sock/helper.sock" ] && break; sleep 0.05; done
  "$CALL" "$WORK/sock/helper.sock" version > /dev/null
}

stop_daemon() {
  kill "$daemon_pid"
  wait "$daemon_pid" 2>/dev/null || true
  daemon_pid=
}

log_rows() {
  # A log as the daemon writes it, one line per earlier item.
  python3 - "$WORK/full.log" "$LINES" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(int(sys.argv[2])):
        f.write(f"/home/ann/.local/share/Trash/files/old{i}\t/home/ann/.cache/old{i}\t64768:{1000000 + i}:1700000000{i:09d}:1000:{i}\n")
PY
  seq 0 $((ITEMS - 1)) | sed 's|^|/Library/Caches/bench/item|' > "$WORK/list"

  # Before each run: fresh items, an empty Trash, and the log asked for.
  cat > "$WORK/prepare.sh" <<PREP
set -e
rm -rf "$ROOT/Library/Caches/bench" "$ROOT/root/.local"
mkdir -p "$ROOT/Library/Caches/bench" "$ROOT/var/lib/vantoro"
chmod 700 "$ROOT/var/lib/vantoro"
cd "$ROOT/Library/Caches/bench" && seq 0 $((ITEMS - 1)) | sed 's/^/item/' | xargs touch
rm -f "$LOG"
[ "\$1" = empty ] || install -m 600 "$WORK/full.log" "$LOG"
sync
PREP
  cat > "$WORK/call.sh" <<CALL
out=\$("$CALL" "$WORK/sock/helper.sock" run trash "" \$(cat "$WORK/list"))
[ "\$(grep -c '^OK' <<<"\$out")" = $ITEMS ] || { echo "not every item moved" >&2; exit 1; }
CALL

  start_daemon
  local json="$WORK/result.json"
  hyperfine -N --runs "${RUNS:-10}" --export-json "$json" \
    --prepare "bash $WORK/prepare.sh empty" -n "$ITEMS items, empty log" "bash $WORK/call.sh" \
    --prepare "bash $WORK/prepare.sh full" -n "$ITEMS items, $LINES-line log" "bash $WORK/call.sh"
  bash "$WORK/prepare.sh" full && bash "$WORK/call.sh"
  echo "log after one call from $LINES lines: $(wc -l < "$LOG") lines"
  python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
(empty, a), (full, b) = list(r.items())
print(f"{empty}: {a * 1000:.0f} ms; {full}: {b * 1000:.0f} ms; ratio {b / a:.2f} (goal: at most 2)")
PY
  stop_daemon
  rm -rf "$ROOT/Library/Caches/bench" "$ROOT/root/.local" "$LOG"
}

# One folder of N empty folders moved in one call to a fresh daemon,
# FOLDER_RUNS times (the folder is made once and put back after each move):
# the medians of the daemon's processor time, the call's wall time and the
# daemon's peak memory, and the same of `du -skx` reading the folder.
folder_rows() {
  local n=$1 item="$ROOT/Library/Caches/wide" trashed="$ROOT/root/.local/share/Trash/files/wide"
  mkdir -p "$item" "$ROOT/var/lib/vantoro"
  chmod 700 "$ROOT/var/lib/vantoro"
  python3 -c 'import os, sys
for i in range(int(sys.argv[2])): os.mkdir(f"{sys.argv[1]}/{i}")' "$item" "$n"
  sync
  local tick reply before after start end peak
  tick=$(getconf CLK_TCK)
  : > "$WORK/rows"
  for _ in $(seq "${FOLDER_RUNS:-3}"); do
    rm -rf "$ROOT/root/.local" "$LOG"
    start_daemon
    before=$(awk '{print $14 + $15}' "/proc/$daemon_pid/stat")
    start=$(date +%s.%N)
    reply=$("$CALL" "$WORK/sock/helper.sock" run trash "" /Library/Caches/wide)
    end=$(date +%s.%N)
    after=$(awk '{print $14 + $15}' "/proc/$daemon_pid/stat")
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$daemon_pid/status")
    stop_daemon
    echo "helper ${reply%%$'\t'*} $(echo "($after - $before) / $tick" | bc -l) $(echo "$end - $start" | bc -l) $peak" >> "$WORK/rows"
    [ -e "$item" ] || mv "$trashed" "$item"
    /usr/bin/time -f "%U %S %e %M" -o "$WORK/du.time" du -skx "$item" > /dev/null
    awk '{print "du OK", $1 + $2, $3, $4}' "$WORK/du.time" >> "$WORK/rows"
  done
  python3 - "$WORK/rows" "$n" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    who, reply, cpu, wall, peak = line.split()
    rows.setdefault(who, []).append((reply, float(cpu), float(wall), int(peak)))
n = int(sys.argv[2])
med = {who: [statistics.median(r[i] for r in runs) for i in (1, 2, 3)] for who, runs in rows.items()}
for who, (cpu, wall, peak) in med.items():
    replies = "/".join(sorted({r[0] for r in rows[who]}))
    print(f"{n:,} empty folders, {who:6}: {replies:4} processor {cpu:6.2f} s, wall {wall:6.2f} s, peak {peak / 1024:5.1f} MB")
h, d = med["helper"], med["du"]
print(f"{n:,} empty folders: helper / du: processor {h[0] / max(d[0], 0.01):.2f}, wall {h[1] / max(d[1], 0.01):.2f} (goal: helper under 2 s)")
PY
  rm -rf "$item" "$ROOT/root/.local" "$LOG"
}

[ "$ONLY" = folders ] || log_rows
if [ "$ONLY" != log ]; then
  for n in $FOLDERS; do folder_rows "$n"; done
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
