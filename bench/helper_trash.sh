#!/usr/bin/env bash
# The helper's trash job with a long moved-items log: 2,000 items moved in one
# call through the daemon built for tests (on a fixture root of its own), once
# with an empty log and once with a log of 19,500 lines, which the call takes
# past its 20,000-line limit. Prints both times and their ratio (goal: at most 2).
# Usage: sudo bench/helper_trash.sh [build-dir]   (needs the tests built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${1:-${BUILD_DIR:-build}}")
DAEMON="$BUILD_DIR/tests/VantoroHelper/vantoro-helper-test"
CALL="$BUILD_DIR/tests/VantoroHelper/helper_call"
[ "$(id -u)" = 0 ] || { echo "the helper runs as root: run this as root"; exit 1; }
[ -x "$DAEMON" ] && [ -x "$CALL" ] || { echo "build the tests first (cmake --build $BUILD_DIR)"; exit 1; }
ITEMS=${ITEMS:-2000}
LINES=${LINES:-19500}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

WORK=$(mktemp -d /tmp/vantoro-helper-bench-XXXXXX)
chmod 755 "$WORK"
daemon_pid=
trap '[ -z "$daemon_pid" ] || kill "$daemon_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT
ROOT="$WORK/root"
mkdir -m 755 "$ROOT" "$WORK/tools" "$WORK/sock"
cp "$BUILD_DIR"/helper-test-tools/* "$WORK/tools/"
mkdir -m 700 "$ROOT/root"
LOG="$ROOT/var/lib/vantoro/helper-moved.log"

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

"$DAEMON" --root "$ROOT" --bin "$WORK/tools" --listen "$WORK/sock/helper.sock" &
daemon_pid=$!
for _ in $(seq 100); do [ -S "$WORK/sock/helper.sock" ] && break; sleep 0.05; done

JSON="$WORK/result.json"
hyperfine -N --runs "${RUNS:-10}" --export-json "$JSON" \
  --prepare "bash $WORK/prepare.sh empty" -n "$ITEMS items, empty log" "bash $WORK/call.sh" \
  --prepare "bash $WORK/prepare.sh full" -n "$ITEMS items, $LINES-line log" "bash $WORK/call.sh"
bash "$WORK/prepare.sh" full && bash "$WORK/call.sh"
echo "log after one call from $LINES lines: $(wc -l < "$LOG") lines"
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
(empty, a), (full, b) = list(r.items())
print(f"{empty}: {a * 1000:.0f} ms; {full}: {b * 1000:.0f} ms; ratio {b / a:.2f} (goal: at most 2)")
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
