#!/usr/bin/env bash
# Sets up and runs the kiosk in a window against the demo backend on this machine.
# Without a desktop (no DISPLAY) the window opens on a virtual display instead.
#
# Printers of the demo:
# - the receipt printer: a CUPS queue of the demo's own scheduler (scripts/cups/private-cups.sh)
#   that writes each receipt to a file; every receipt printed is shown in this terminal as the
#   paper reads and kept under $KELVO_DEMO_PRINTER_DIR/receipts/;
# - the kitchen printer: the demo backend's network printer on 127.0.0.1:9100, which shows the
#   tickets it receives in the backend's output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
PORT=${KELVO_DEMO_PORT:-8787}
# The demo's Worldpay gateway (wss, its own certificate authority, trusted by this kiosk only).
WORLDPAY_PORT=${KELVO_DEMO_WORLDPAY_PORT:-8788}
# A private folder: in a shared one such as /tmp a fixed name could be taken by someone else first.
if [ -n "${KELVO_DEMO_PRINTER_DIR:-}" ]; then
  PRINTER_DIR=$KELVO_DEMO_PRINTER_DIR
elif [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  PRINTER_DIR=$XDG_RUNTIME_DIR/kelvo-demo-printer
else
  PRINTER_DIR=$(mktemp -d /tmp/kelvo-demo-printer.XXXXXX)
fi
decoder=$BUILD_DIR/tools/receipt-decoder/receipt-decoder

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash scripts/cups/private-cups.sh stop "$PRINTER_DIR" 2>/dev/null || true
}
trap cleanup EXIT

"$BUILD_DIR/tools/demo-backend/kelvo-demo-backend" --port "$PORT" --worldpay-port "$WORLDPAY_PORT" &
pids+=($!)

# The receipt printer. Where no scheduler can run, the kiosk has no printer and says so when it
# prints; the demo goes on.
if bash scripts/cups/private-cups.sh start "$PRINTER_DIR" \
   && bash scripts/cups/private-cups.sh add-queue "$PRINTER_DIR" Kelvo_Receipt "$PRINTER_DIR/out/receipt.bin" --default; then
  export CUPS_SERVER=$PRINTER_DIR/sock/cups.sock
  mkdir -p "$PRINTER_DIR/receipts"
  echo "Receipt printer: CUPS queue Kelvo_Receipt; receipts appear here and in $PRINTER_DIR/receipts/" >&2
  (
    seen=""
    count=0
    while sleep 1; do
      [ -s "$PRINTER_DIR/out/receipt.bin" ] || continue
      stamp=$(stat -c '%Y %s %i' "$PRINTER_DIR/out/receipt.bin" 2>/dev/null || true)
      [ "$stamp" != "$seen" ] || continue
      sleep 0.5 # let the job finish writing
      seen=$(stat -c '%Y %s %i' "$PRINTER_DIR/out/receipt.bin" 2>/dev/null || true)
      count=$((count + 1))
      cp "$PRINTER_DIR/out/receipt.bin" "$PRINTER_DIR/receipts/receipt-$count.bin"
      echo "[Receipt printer] Receipt $count ($PRINTER_DIR/receipts/receipt-$count.bin):" >&2
      "$decoder" --paper "$PRINTER_DIR/receipts/receipt-$count.bin" >&2 || true
    done
  ) &
  pids+=($!)
else
  echo "Note: no CUPS scheduler could be started here, so the kiosk has no receipt printer:" >&2
  echo "      receipts go nowhere and the kiosk reports that no printer was found." >&2
fi

kiosk=("$BUILD_DIR/src/kelvo-kiosk" --backend-url "http://127.0.0.1:$PORT" --dojo-url "http://127.0.0.1:$PORT/dojo" \
  --worldpay-url "wss://127.0.0.1:$WORLDPAY_PORT/ipc-app/payment" \
  --worldpay-ca "$PWD/tools/demo-backend/tls/demo-ca.pem" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual display (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1080x1920x24" "${kiosk[@]}"
else
  "${kiosk[@]}"
fi
