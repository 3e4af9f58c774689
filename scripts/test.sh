#!/usr/bin/env bash
# Installs what is missing, builds from the current tree and runs every test, then walks the
# kiosk through every screen against the demo backend (scripts/screenshots.sh, pictures into
# build/screenshots): a screen that can no longer be reached fails the run.
# Tests that draw need a display: under xvfb-run unless one is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
run=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1080x1920x24" "${run[@]}"
else
  "${run[@]}"
fi
KELVO_SKIP_BUILD=1 BUILD_DIR="$BUILD_DIR" bash scripts/screenshots.sh --out "$BUILD_DIR/screenshots"
