#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and starts Vantoro.
# Without a desktop ($DISPLAY unset) it starts under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$BUILD_DIR/Vantoro/vantoro" "$@"
fi
exec "$BUILD_DIR/Vantoro/vantoro" "$@"
