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
# Usage: [JOBS=N] [ONLY_MAIN=1] screenshots.sh VANTORO_BINARY TOOL_PAGES_QML OUTPUT_DIR [CLEAN_PROGRAM]
# ONLY_MAIN=1 takes main.png alone (the package check: the installed app starts).
# Runs under a virtual X server when there is no display, else offscreen.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" "$@"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-$([ -n "${DISPLAY:-}" ] && echo xcb || echo offscreen)}
# Qt Quick draws the pages itself: OpenGL on a virtual X server is Mesa's
# processor rasterizer, which compiles its shaders again in every process, for
# three quarters of a shot's time. The tray session test runs the app on OpenGL.
export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
bin=$1 table=$2 out=$3 clean=${4:-}

# Each shot runs in a home of its own, JOBS (default 4) at once; the
# compiled QML and shaders are shared through one cache folder, filled by
# the first shot before the others start.
jobs=${JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A build folder that belongs to another account takes no pictures: they
# go to the work folder then, and leave with it.
if ! mkdir -p "$out" 2>/dev/null || [ ! -w "$out" ]; then
  echo "$out is not writable: the pictures go to a temporary folder"
  out=$work/screenshots
  mkdir -p "$out"
fi
mkdir -p "$work/cache"
export QML_DISK_CACHE_PATH=$work/cache/qml

# Tool titles of the page table, one per line ("Health": "HealthView.qml").
mapfile -t tools < <(sed -n 's/^ *"\([^"]*\)": *"[^"]*\.qml",\{0,1\}$/\1/p' "$table")

shoot() {  # name, longest wait in ms, then vantoro's arguments
  local name=$1 delay=$2
  shift 2
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/.cache"
  # Qt's shader caches (in the app's caches folder) are the shared ones.
  local d app status=0
  for d in "$work"/cache/shaders/*/*; do
    if [ -d "$d" ]; then
      app=$(basename "$(dirname "$d")")
      mkdir -p "$home/.cache/$app"
      ln -s "$d" "$home/.cache/$app/"
    fi
  done
  (
    export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
    if [ "$name" = "Cleaning History window" ]; then
      "$clean" >"$out/clean.log" 2>&1 || { echo "cleaning the fixture home failed:"; cat "$out/clean.log"; exit 1; }
    fi
    # Only this picture is replaced; other files in the folder stay.
    rm -f "$out/$name.png" "$out/$name.log"
    "$bin" "$@" --screenshot "$out/$name.png" --screenshot-delay "$delay" >"$out/$name.log" 2>&1 || {
      echo "vantoro failed for $name:"; cat "$out/$name.log"; exit 1; }
    [ -s "$out/$name.png" ] || { echo "no screenshot for $name"; exit 1; }
    # Any message about a page's QML counts: binding loops and layout warnings too, not only errors.
    if grep -E "qrc:/|Binding loop|TypeError|ReferenceError" "$out/$name.log"; then
      echo "QML warnings for $name"; exit 1
    fi
    echo "saved $out/$name.png"
  ) || status=$?
  # The first shot's shader caches become the shared ones.
  if [ ! -d "$work/cache/shaders" ]; then
    for d in "$home"/.cache/*/qtshadercache*; do
      if [ -d "$d" ] && [ ! -L "$d" ]; then
        app=$(basename "$(dirname "$d")")
        mkdir -p "$work/cache/shaders/$app"
        mv "$d" "$work/cache/shaders/$app/"
      fi
    done
    mkdir -p "$work/cache/shaders"
  fi
  rm -rf "$home"
  return $status
}

# The longest waits: each shot is taken as soon as its page has settled.
shoot main 1500
[ -z "${ONLY_MAIN:-}" ] || exit 0
failed=0
running=0
next() {  # starts a shot, first waiting for a free place
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  shoot "$@" &
  running=$((running + 1))
}
for tool in "${tools[@]}"; do
  next "$tool" 8000 -welcomed YES -startTool "$tool"
done
next "Settings window" 3000 -welcomed YES --window settings
next "Clean link" 3000 -welcomed YES vantoro://clean
[ -n "$clean" ] && next "Cleaning History window" 5000 -welcomed YES --window history
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
