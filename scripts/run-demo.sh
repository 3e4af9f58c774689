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

# ---- Updates ---------------------------------------------------------------------------------
# The kiosk runs from a demo install: a copy of this build's kiosk and update helper in
# $BUILD_DIR/demo-install (never the build's own output, which an update must not replace; inside
# the build folder, so the demo registers no login autostart). The demo backend offers a signed
# update to the next version over https, with a certificate authority of the demo's own that the
# install's settings file (kelvo-kiosk.ini) trusts: "Check for updates" in the control panel
# downloads, verifies and installs it, and the kiosk restarts as the new version.
UPDATE_PORT=${KELVO_DEMO_UPDATE_PORT:-8788}
INSTALL_DIR=$(mkdir -p "$BUILD_DIR/demo-install" && cd "$BUILD_DIR/demo-install" && pwd)
DEMO_UPDATE_DIR=$(mkdir -p "$BUILD_DIR/demo-update" && cd "$BUILD_DIR/demo-update" && pwd)
chmod 700 "$DEMO_UPDATE_DIR"
ca_dir=$DEMO_UPDATE_DIR/ca
if [ ! -s "$ca_dir/server.pem" ] || [ ! -s "$ca_dir/ca.pem" ]; then
  rm -rf "$ca_dir" && mkdir -m 700 "$ca_dir"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj "/CN=Kelvo Demo Update CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$ca_dir/ca.key" -out "$ca_dir/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
    -keyout "$ca_dir/server.key" -out "$ca_dir/server.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1,DNS:localhost" >"$ca_dir/server.ext"
  openssl x509 -req -sha256 -days 825 -in "$ca_dir/server.csr" -CA "$ca_dir/ca.pem" -CAkey "$ca_dir/ca.key" \
    -CAcreateserial -extfile "$ca_dir/server.ext" -out "$ca_dir/server.pem" 2>/dev/null
  # The authority issues nothing else: its key goes.
  rm -f "$ca_dir/ca.key" "$ca_dir/server.csr" "$ca_dir/server.ext" "$ca_dir/ca.srl"
fi
rm -rf "$INSTALL_DIR" && mkdir -p "$INSTALL_DIR"
cp "$BUILD_DIR/src/kelvo-kiosk" "$BUILD_DIR/src/kelvo-update-helper" "$INSTALL_DIR/"
printf '%s\n' "[backend]" "url=http://127.0.0.1:$PORT" "" "[dojo]" "url=http://127.0.0.1:$PORT/dojo" "" \
  "[updates]" "ca_file=$ca_dir/ca.pem" >"$INSTALL_DIR/kelvo-kiosk.ini"
next_version=$(cat "$BUILD_DIR/tools/demo-update/next-version.txt")
stage=$DEMO_UPDATE_DIR/package
rm -rf "$stage" && mkdir -p "$stage"
cp "$BUILD_DIR/tools/demo-update/kelvo-kiosk-demo-next" "$stage/kelvo-kiosk"
cp "$BUILD_DIR/src/kelvo-update-helper" "$stage/"
package=$DEMO_UPDATE_DIR/kelvo-kiosk-$next_version.zip
rm -f "$package"
(cd "$stage" && cmake -E tar cf "$package" --format=zip kelvo-kiosk kelvo-update-helper)
signature=$("$BUILD_DIR/tools/update-sign/update-sign" sign "$BUILD_DIR/update-keys/demo.secret" "$package" "$next_version" linux)
update_options=(--update-package "$package" --update-version "$next_version" --update-signature "$signature"
                --update-tls-dir "$ca_dir" --update-port "$UPDATE_PORT")
# ---- end of updates ------------------------------------------------------------------------------

"$BUILD_DIR/tools/demo-backend/kelvo-demo-backend" --port "$PORT" "${update_options[@]}" &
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

# The addresses come from the install's settings file, so that the build an update starts (with
# no arguments) finds them too. After an update the helper starts the new build from the install:
# the demo (backend, printers, virtual display) stays up while a process of the install runs.
run_kiosk='
install_busy() {
  for pid in $(pgrep -u "$(id -u)" -x "kelvo-kiosk|kelvo-update-he"); do
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
      "$INSTALL_DIR"/*|*/kelvo-update-helper) return 0 ;;
    esac
  done
  return 1
}
"$@" || true
sleep 1
while install_busy; do sleep 1; done
'
export INSTALL_DIR
kiosk=(bash -c "$run_kiosk" run-kiosk "$INSTALL_DIR/kelvo-kiosk" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running on a virtual display (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1080x1920x24" "${kiosk[@]}"
else
  "${kiosk[@]}"
fi
