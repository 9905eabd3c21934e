#!/usr/bin/env bash
# Starts vantoro-widget in each size, in a fresh home before anything was
# written and again with a snapshot in the shared folder, and saves what it
# shows ("Widget program <size> (<state>).png"); checks each picture's size
# and that the program leaves no data or settings (Qt's own caches aside). Also checks the
# options that answer without a window.
# Usage: screenshots.sh WIDGET_BINARY OUTPUT_DIR
# Runs under a virtual X server when there is no display, else offscreen.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-$([ -n "${DISPLAY:-}" ] && echo xcb || echo offscreen)}
bin=$1 out=$2
home=$(mktemp -d)
pictures=$(mktemp -d)
trap 'rm -rf "$home" "$pictures"' EXIT
# A build folder that belongs to another account takes no pictures: they go
# to a temporary folder then.
if ! mkdir -p "$out" 2>/dev/null || [ ! -w "$out" ]; then
  echo "$out is not writable: the pictures go to a temporary folder"
  out=$pictures
fi
rm -f "$out"/Widget\ program*
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
fail() { echo "widget check: $*" >&2; exit 1; }

"$bin" --help | grep -q -- "--family SIZE .*small medium" || fail "--help does not list the sizes"
"$bin" --version | grep -q '^vantoro-widget [0-9]' || fail "--version"
status=0
"$bin" --family large >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "--family large was not refused (status $status)"

shoot() {  # size, state
  local name="Widget program $1 ($2)"
  "$bin" --family "$1" --screenshot "$out/$name.png" >"$out/$name.log" 2>&1 || {
    echo "vantoro-widget failed for $name:"; cat "$out/$name.log"; return 1; }
  [ -s "$out/$name.png" ] || fail "no screenshot for $name"
  if grep -E "qrc:/|Binding loop|TypeError|ReferenceError" "$out/$name.log"; then fail "QML warnings for $name"; fi
  local width=170
  [ "$1" = small ] || width=364
  file "$out/$name.png" | grep -q "PNG image data, $width x 170" || fail "$name is not $width x 170"
  echo "saved $out/$name.png"
}

for size in small medium; do shoot "$size" "no snapshot"; done
for d in "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"; do
  [ ! -e "$d" ] || fail "the widget wrote $(find "$d" | head -3)"
done
group=$XDG_DATA_HOME/group/org.vantoro.Vantoro
mkdir -p "$group"
printf '%s' '{"junk":3250000000,"lastFreed":0,"diskFailing":false,"updated":1765700000,"batteryHealth":0.875,"diskStatus":"Verified"}' \
  >"$group/widget.json"
for size in small medium; do shoot "$size" "snapshot"; done
