#!/usr/bin/env bash
# A feed update of a 1 GiB zip (an app bundle holding 1 GiB of random bytes,
# stored) from the HTTPS test server on 127.0.0.1: our download, Ed25519
# check and unpacking (a dry run of UpdateInstaller::install, which also finds
# the app, checks it, marks it and removes its work folder) side by side in
# one hyperfine run with `curl -o` then `unzip -q` of the same file. Prints
# our time over theirs (goal: at most 1.3), the signature check's speed, and
# our peak memory for the 1 GiB zip beside a 256 MiB one (goal: flat in the
# file's size).
# Usage: bench/update_install.sh [build-dir]   (needs vantoro-update-install built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
BIN="$BUILD_DIR/bench/vantoro-update-install"
[ -x "$BIN" ] || { echo "build vantoro-update-install first (cmake --build $BUILD_DIR --target vantoro-update-install)"; exit 1; }
for tool in curl unzip zip hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install.sh)"; exit 1; }
done
WORK=$(mktemp -d /tmp/vantoro-install-bench-XXXXXX)
SERVER_PID=""
cleanup() { [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

# Editor.app with SIZE MiB of random bytes, zipped without compression into www/NAME.
make_zip() {  # name size-in-MiB
  local stage="$WORK/stage-$1"
  mkdir -p "$stage/Editor.app/Contents/MacOS" "$stage/Editor.app/Contents/Resources"
  cat > "$stage/Editor.app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.editor</string>
<key>CFBundleShortVersionString</key><string>2.1</string>
<key>CFBundleExecutable</key><string>Editor</string>
</dict></plist>
PLIST
  printf '#!/bin/sh\n' > "$stage/Editor.app/Contents/MacOS/Editor"
  chmod 755 "$stage/Editor.app/Contents/MacOS/Editor"
  head -c "$(($2 << 20))" /dev/urandom > "$stage/Editor.app/Contents/Resources/data"
  (cd "$stage" && zip -q -0 -r "$WORK/www/$1" Editor.app)
  rm -rf "$stage"
}
mkdir -p "$WORK/www" "$WORK/tmp" "$WORK/apps/Editor.app/Contents"
make_zip Editor.zip 1024
make_zip Small.zip 256
sed 's/2\.1/2.0/' > "$WORK/apps/Editor.app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.editor</string>
<key>CFBundleShortVersionString</key><string>2.1</string>
</dict></plist>
PLIST

python3 tests/tools/https_server.py --dir "$WORK" > "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 100); do grep -q PORT "$WORK/port" 2>/dev/null && break; sleep 0.1; done
PORT=$(cut -d' ' -f2 "$WORK/port")
CA="$WORK/cert.pem"
URL="https://127.0.0.1:$PORT"

ours() {  # zip name
  local file="$WORK/www/$1"
  read -r key sig < <("$BIN" sign "$file")
  echo "'$BIN' install --app '$WORK/apps/Editor.app' --url '$URL/$1' --ca '$CA' --key '$key' --signature '$sig' --length $(stat -c %s "$file") --tmp '$WORK/tmp'"
}
OURS=$(ours Editor.zip)
SMALL=$(ours Small.zip)
eval "$OURS" || { echo "our install of the 1 GiB zip failed"; exit 1; }
echo "zip: $(du -m "$WORK/www/Editor.zip" | cut -f1) MiB"

read -r key sig < <("$BIN" sign "$WORK/www/Editor.zip")
"$BIN" verify "$WORK/www/Editor.zip" "$key" "$sig"

JSON="$WORK/hyperfine.json"
hyperfine --warmup 1 --runs 5 --export-json "$JSON" \
  --prepare "rm -rf '$WORK/curl' && mkdir '$WORK/curl'" \
  -n "download, verify, unpack" "$OURS" \
  -n "curl -o, unzip -q" "curl -s --fail --cacert '$CA' -o '$WORK/curl/Editor.zip' '$URL/Editor.zip' && unzip -q '$WORK/curl/Editor.zip' -d '$WORK/curl/x'"
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["download, verify, unpack"] / r["curl -o, unzip -q"]
print(f"ours / curl+unzip = {ratio:.2f} (goal: at most 1.3)")
PY
rm -rf "$WORK/curl"

# Memory: peak resident for 1 GiB and 256 MiB. The mapped download counts as
# file-backed pages (the page cache, given back under pressure); what we
# allocate is the anonymous part.
for name in Editor.zip Small.zip; do
  cmd=$([ "$name" = Editor.zip ] && echo "$OURS" || echo "$SMALL")
  /usr/bin/time -f "%M" -o "$WORK/rss" bash -c "$cmd --stats" 2> "$WORK/stats" || true
  echo "$name ($(du -m "$WORK/www/$name" | cut -f1) MiB): peak $(cat "$WORK/rss") KiB resident in all; $(grep peak "$WORK/stats" | sed 's/peak resident: //')"
done
