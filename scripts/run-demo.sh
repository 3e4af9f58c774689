#!/usr/bin/env bash
# Sets up and runs the kiosk in a window against the demo backend on this machine.
# Without a desktop (no DISPLAY) the window opens on a virtual display instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
PORT=${KELVO_DEMO_PORT:-8787}

"$BUILD_DIR/tools/demo-backend/kelvo-demo-backend" --port "$PORT" &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT

kiosk=("$BUILD_DIR/src/kelvo-kiosk" --backend-url "http://127.0.0.1:$PORT" --dojo-url "http://127.0.0.1:$PORT/dojo" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual display (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1080x1920x24" "${kiosk[@]}"
else
  "${kiosk[@]}"
fi
