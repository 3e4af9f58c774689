#!/usr/bin/env bash
# Pictures of every screen of the kiosk, made from the demo: builds if needed, starts the demo
# backend and the kiosk on a virtual display at the kiosk PC's portrait size (1080x1920), walks
# the kiosk through its screens (kelvo-screenshots: the kiosk with the walk of
# src/app/screenshots/screenshot_steps.cpp, a program of its own that the shipped kiosk does not
# carry) and writes one PNG per screen and sheet, at half size (540x960), into docs/screenshots/.
#
#   bash scripts/screenshots.sh                 # into docs/screenshots/
#   bash scripts/screenshots.sh --out DIR       # elsewhere (the tests use build/screenshots)
#
# Fails, naming the step and the screen on top, when a screen cannot be reached; the folder is
# only replaced when every picture was made. Every process it starts runs in a process group of
# its own, and all of them are ended whichever way the script ends.
#
# Environment: BUILD_DIR (default build); KELVO_SKIP_BUILD=1 uses the build as it is;
# KELVO_SCREENSHOTS_TIMEOUT bounds the whole walk in seconds (default 300);
# KELVO_SCREENSHOTS_KEEP=1 keeps the working folder (pictures so far, the kiosk's and backend's logs).
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=docs/screenshots
while [ $# -gt 0 ]; do
  case "$1" in
    --out)
      [ $# -ge 2 ] || { echo "screenshots: --out needs a folder" >&2; exit 2; }
      OUT=$2
      shift 2
      ;;
    -h|--help)
      sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "screenshots: unknown option $1 (see --help)" >&2
      exit 2
      ;;
  esac
done

if [ -z "${KELVO_SKIP_BUILD:-}" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh
fi
BUILD_DIR=${BUILD_DIR:-build}
TIMEOUT=${KELVO_SCREENSHOTS_TIMEOUT:-300}
backend=$BUILD_DIR/tools/demo-backend/kelvo-demo-backend
walker=$BUILD_DIR/src/kelvo-screenshots
for program in "$backend" "$walker"; do
  if [ ! -x "$program" ]; then
    echo "screenshots: $program is missing: build first (bash scripts/build.sh)" >&2
    exit 1
  fi
done
# The demo backend's code; the kiosk types it on its activation screen.
ACTIVATION_CODE=DEMO-1234

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-screenshots.XXXXXX")
groups=()

# Ends every process group started here: TERM, a short grace, then KILL.
stop_all() {
  local g
  for g in "${groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
  for g in "${groups[@]}"; do
    for _ in $(seq 50); do
      kill -0 -- "-$g" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$g" 2>/dev/null || true
  done
  groups=()
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  stop_all
  if [ -n "${KELVO_SCREENSHOTS_KEEP:-}" ]; then
    echo "screenshots: kept $work (pictures in shots/, logs beside)" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts a program in a process group of its own (setsid makes the program the group's leader,
# so its pid is the group id); output to a log.
start_group() {
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 </dev/null &
  groups+=($!)
  last_pid=$!
}

# A fresh kiosk: its own home, session file and caches, so the walk starts at activation.
home=$work/home
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/Public" "$work/shots"

# The demo's Worldpay gateway needs a port of its own: one that nothing here answers on (the
# demo's usual port may be taken by a demo running beside the walk).
worldpay_port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    worldpay_port=$candidate
    break
  fi
done
if [ -z "$worldpay_port" ]; then
  echo "screenshots: no free port found for the demo Worldpay gateway" >&2
  exit 1
fi

# The demo backend on a free port, without its kitchen printer (no fixed port to collide on).
start_group "$work/backend.log" "$backend" --port 0 --quiet --kitchen-printer-port 0 \
  --worldpay-port "$worldpay_port" --activation-code "$ACTIVATION_CODE"
backend_pid=$last_pid
site=""
for _ in $(seq 100); do
  site=$(sed -n 's/^Kelvo demo backend listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$work/backend.log")
  [ -n "$site" ] && break
  if ! kill -0 "$backend_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$site" ]; then
  echo "screenshots: the demo backend did not start:" >&2
  cat "$work/backend.log" >&2
  exit 1
fi
if ! grep -q '^Worldpay gateway (demo): ' "$work/backend.log"; then
  echo "screenshots: the demo Worldpay gateway did not start:" >&2
  cat "$work/backend.log" >&2
  exit 1
fi

# Pictures already there are kept where a screen only differs by rendering noise, so a new walk
# changes only the files of screens that changed.
previous=""
if [ -d "$OUT" ]; then previous=$(cd "$OUT" && pwd); fi

# The kiosk on its own virtual display (xvfb-run picks a free display and an authorisation
# cookie), bounded in time as a whole.
echo "screenshots: walking the kiosk against the demo backend at $site" >&2
start_group "$work/kiosk.log" env \
  -u CUPS_SERVER -u KELVO_BACKEND_URL -u KELVO_DOJO_URL -u KELVO_TEYA_IDENTITY_URL -u KELVO_TEYA_API_URL \
  -u KELVO_WORLDPAY_URL -u KELVO_WORLDPAY_CA -u KELVO_TEST_MODE -u DISPLAY \
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" PUBLIC="$home/Public" \
  QT_QPA_PLATFORM=xcb KELVO_SCREENSHOT_ACTIVATION_CODE="$ACTIVATION_CODE" \
  timeout --kill-after=10 "$TIMEOUT" \
  xvfb-run -a -s "-screen 0 1080x1920x24 -nolisten tcp" \
  "$walker" --backend-url "$site" --dojo-url "$site/dojo" \
  --teya-identity-url "$site/teya" --teya-api-url "$site/teya" \
  --worldpay-url "wss://127.0.0.1:$worldpay_port/ipc-app/payment" --worldpay-ca "$PWD/tools/demo-backend/tls/demo-ca.pem" \
  --screenshots "$work/shots" \
  ${previous:+--screenshots-previous "$previous"}
kiosk_pid=$last_pid
status=0
wait "$kiosk_pid" || status=$?

grep -a '^\[Screenshots\]' "$work/kiosk.log" >&2 || true
if [ "$status" -ne 0 ]; then
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "screenshots: FAILED: the walk did not end within $TIMEOUT s" >&2
  else
    echo "screenshots: FAILED (exit status $status); the kiosk's last lines:" >&2
    grep -av '^\[Screenshots\]' "$work/kiosk.log" | tail -n 30 >&2 || true
  fi
  exit 1
fi
stop_all

shopt -s nullglob
made=("$work"/shots/*.png)
if [ "${#made[@]}" -eq 0 ]; then
  echo "screenshots: FAILED: the walk ended without a picture" >&2
  exit 1
fi
# Every picture the README shows must still be made.
missing=0
for shown in $(grep -o 'docs/screenshots/[A-Za-z0-9_-]*\.png' README.md | sort -u); do
  if [ ! -f "$work/shots/$(basename "$shown")" ]; then
    echo "screenshots: FAILED: README.md shows $shown, which the walk no longer makes" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

mkdir -p "$OUT"
rm -f "$OUT"/*.png
cp "${made[@]}" "$OUT"/
echo "screenshots: ${#made[@]} pictures in $OUT" >&2
