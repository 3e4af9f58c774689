#!/usr/bin/env bash
# Cross-compiles the Windows platform checks with mingw-w64 and runs them under Wine.
#
#   run-wine-tests.sh <source root> <output folder> [--build-only]
#
# The Wine prefix lives in the output folder and is kept between runs (the first run creates it,
# which takes a while). A missing compiler or Wine is a failure, never a silent skip: CI installs
# both through scripts/install-deps.sh (g++-mingw-w64-x86-64-posix, wine64).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <source root> <output folder> [--build-only]" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
out=$2
mode=${3:-run}
mkdir -p "$out"
out=$(cd "$out" && pwd)

fail() {
  echo "windows.platform: $*" >&2
  exit 1
}

# ---- build ------------------------------------------------------------------------------------
cxx=${KELVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
windres=${KELVO_MINGW_WINDRES:-x86_64-w64-mingw32-windres}
command -v "$cxx" >/dev/null 2>&1 \
  || fail "the cross compiler '$cxx' is missing: install the Debian package g++-mingw-w64-x86-64-posix (scripts/install-deps.sh)"
command -v "$windres" >/dev/null 2>&1 \
  || fail "the resource compiler '$windres' is missing: install the Debian package binutils-mingw-w64-x86-64"

here=$src/tests/windows
sources=(
  "$here/windows_platform_test.cpp"
  "$src/src/platform/native/native_common.cpp"
  "$src/src/platform/native/native_win.cpp"
)
# The test program carries the same version resource as the kiosk's executable, generated from the
# project version (src/app/kelvo-kiosk.rc.in), and checks that it reads back.
rc_template=$src/src/app/kelvo-kiosk.rc.in
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt" | head -n 1)
[ -n "$version" ] || fail "cannot read the project version from $src/CMakeLists.txt"
IFS=. read -r v_major v_minor v_patch _ <<<"$version.0.0"
inputs=("${sources[@]}" "$src/src/platform/native/native.h" "$rc_template" "$src/CMakeLists.txt" "$0")
exe=$out/windows_platform_test.exe

stale=0
if [ ! -f "$exe" ]; then
  stale=1
else
  for f in "${inputs[@]}"; do
    if [ "$f" -nt "$exe" ]; then stale=1; fi
  done
fi
if [ "$stale" = 1 ]; then
  echo "Cross-compiling $exe"
  tmp=$out/windows_platform_test.$$
  sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@PROJECT_VERSION_MAJOR@/$v_major/g" \
      -e "s/@PROJECT_VERSION_MINOR@/$v_minor/g" -e "s/@PROJECT_VERSION_PATCH@/${v_patch:-0}/g" \
      "$rc_template" >"$tmp.rc"
  "$windres" "$tmp.rc" -O coff -o "$tmp.res.o"
  rm -f "$tmp.rc"
  "$cxx" -std=c++20 -O1 -Wall -Wextra -I"$src/src" \
    -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE "-DKELVO_EXPECTED_VERSION=\"$version\"" \
    "${sources[@]}" "$tmp.res.o" -o "$tmp.exe" \
    -static -static-libgcc -static-libstdc++ \
    -lcrypt32 -ladvapi32 -lshell32 -lole32 -luuid -lversion -lwinspool
  rm -f "$tmp.res.o"
  mv -f "$tmp.exe" "$exe"
fi
[ "$mode" = "--build-only" ] && exit 0

# ---- run under Wine ---------------------------------------------------------------------------
wine=${WINE:-}
if [ -z "$wine" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
  done
fi
[ -n "$wine" ] && [ -x "$wine" ] \
  || fail "Wine is missing: install the Debian package wine64 (scripts/install-deps.sh); it puts wine64 in /usr/lib/wine"
wineserver=${WINESERVER:-}
if [ -z "$wineserver" ]; then
  for candidate in "$(dirname "$wine")/wineserver" "$(command -v wineserver || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wineserver=$candidate; break; fi
  done
fi
[ -n "$wineserver" ] || fail "wineserver is missing next to $wine"

export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer prompts, no windows on the developer's screen, and a home folder of
# the test's own, so that the prefix links nothing of the real one.
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$out/home
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
mkdir -p "$HOME"

# A printer for the spooler checks: Wine hands the printers of CUPS to Windows programs, so a CUPS
# scheduler of the test's own with a raw queue writing to a file lets the RAW job be compared
# byte for byte. Where no scheduler can run, those checks are left out and say so.
cups=$out/cups
cups_started=0
if bash "$src/scripts/cups/private-cups.sh" start "$cups" >"$out/cups.log" 2>&1 \
   && bash "$src/scripts/cups/private-cups.sh" add-queue "$cups" Kelvo_Wine "$cups/out/wine.bin" --default >>"$out/cups.log" 2>&1; then
  cups_started=1
  export CUPS_SERVER=$cups/sock/cups.sock
  export KELVO_WINE_PRINTER=Kelvo_Wine
  export KELVO_WINE_PRINTER_OUTPUT="Z:${cups//\//\\}\\out\\wine.bin"
fi

# Whatever happens, no Wine process of this prefix survives the test (ctest would wait for it),
# and the scheduler stops.
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [ "$cups_started" = 1 ]; then bash "$src/scripts/cups/private-cups.sh" stop "$cups" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT

ready=$WINEPREFIX/.kelvo-prefix-ready
if [ ! -f "$ready" ]; then
  echo "Creating the Wine prefix $WINEPREFIX (first run only)"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot --init >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log" >&2; fail "wineboot failed"; }
  "$wineserver" -w
  touch "$ready"
fi

log=$out/windows_platform_test.log
set +e
"$wine" "$exe" 2>&1 | tr -d '\r' | tee "$log"
status=${PIPESTATUS[0]}
set -e


summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1 || true)
[ -n "$summary" ] || fail "the test program ended without its summary line (exit code $status)"
passed=${summary%% passed*}
failed=${summary#*, }
failed=${failed%% failed}
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ]; then
  fail "$failed checks failed, $passed passed (exit code $status)"
fi
echo "windows.platform: all $passed checks passed"
