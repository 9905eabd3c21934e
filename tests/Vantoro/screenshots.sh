#!/usr/bin/env bash
# Starts vantoro once per page and saves what its main window shows:
#   main.png          first launch, with the welcome sheet
#   <Tool>.png        every tool that has a page (opened with -startTool)
#   Settings window.png
#                     the "settings" window scene
#   Clean link.png    the main window asked to clean by "vantoro://clean"
#   Cleaning History window.png
#                     the "history" window scene after CLEAN_PROGRAM cleaned
#                     a fixture home (only when that program is given)
# Usage: screenshots.sh VANTORO_BINARY TOOL_PAGES_QML OUTPUT_DIR [CLEAN_PROGRAM]
# Runs under a virtual X server when there is no display, else offscreen.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-$([ -n "${DISPLAY:-}" ] && echo xcb || echo offscreen)}
bin=$1 table=$2 out=$3 clean=${4:-}
mkdir -p "$out"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache

# Tool titles of the page table, one per line ("Health": "HealthView.qml").
mapfile -t tools < <(sed -n 's/^ *"\([^"]*\)": *"[^"]*\.qml",\{0,1\}$/\1/p' "$table")

shoot() {  # name, delay in ms, then vantoro's arguments
  local name=$1 delay=$2
  shift 2
  # Only this picture is replaced; other files in the folder stay.
  rm -f "$out/$name.png" "$out/$name.log"
  "$bin" "$@" --screenshot "$out/$name.png" --screenshot-delay "$delay" >"$out/$name.log" 2>&1 || {
    echo "vantoro failed for $name:"; cat "$out/$name.log"; return 1; }
  [ -s "$out/$name.png" ] || { echo "no screenshot for $name"; return 1; }
  # Any message about a page's QML counts: binding loops and layout warnings too, not only errors.
  if grep -E "qrc:/|Binding loop|TypeError|ReferenceError" "$out/$name.log"; then
    echo "QML warnings for $name"; return 1
  fi
  echo "saved $out/$name.png"
}

shoot main 1500
for tool in "${tools[@]}"; do
  shoot "$tool" 4000 -welcomed YES -startTool "$tool"
done
shoot "Settings window" 1500 -welcomed YES --window settings
shoot "Clean link" 1500 -welcomed YES vantoro://clean
if [ -n "$clean" ]; then
  "$clean" >"$out/clean.log" 2>&1 || { echo "cleaning the fixture home failed:"; cat "$out/clean.log"; exit 1; }
  shoot "Cleaning History window" 2500 -welcomed YES --window history
fi
