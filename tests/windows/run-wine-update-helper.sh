#!/usr/bin/env bash
# Cross-compiles kelvo-update-helper's Windows side and its checks with mingw-w64 and runs them
# under Wine, the way run-wine-tests.sh does for the platform layer.
#
#   run-wine-update-helper.sh <source root> <output folder> [--build-only]
#
# The Wine prefix lives in the output folder (its own, so that this test and windows.platform can
# run at the same time) and is kept between runs.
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
  echo "windows.update_helper: $*" >&2
  exit 1
}

cxx=${KELVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null 2>&1 \
  || fail "the cross compiler '$cxx' is missing: install the Debian package g++-mingw-w64-x86-64-posix (scripts/install-deps.sh)"

helper_dir=$src/src/platform/update_helper
helper_sources=("$helper_dir/update_helper.cpp" "$helper_dir/update_helper_win.cpp")
test_sources=(
  "$src/tests/windows/update_helper_test.cpp"
  "$src/src/platform/native/native_common.cpp"
  "$src/src/platform/native/native_win.cpp"
)
helper=$out/kelvo-update-helper.exe
test_exe=$out/update_helper_test.exe

stale() { # target inputs...
  local target=$1; shift
  [ -f "$target" ] || return 0
  for f in "$@"; do [ "$f" -nt "$target" ] && return 0; done
  return 1
}
flags=(-std=c++20 -O1 -Wall -Wextra -I"$src/src" -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE -municode
       -static -static-libgcc -static-libstdc++)
if stale "$helper" "${helper_sources[@]}" "$helper_dir/update_helper.h" "$0"; then
  echo "Cross-compiling $helper"
  "$cxx" "${flags[@]}" "${helper_sources[@]}" -o "$helper.$$"
  mv -f "$helper.$$" "$helper"
fi
if stale "$test_exe" "${test_sources[@]}" "$src/src/platform/native/native.h" "$0"; then
  echo "Cross-compiling $test_exe"
  "$cxx" "${flags[@]}" "${test_sources[@]}" -o "$test_exe.$$" \
    -lcrypt32 -ladvapi32 -lshell32 -lole32 -luuid -lversion -lwinspool
  mv -f "$test_exe.$$" "$test_exe"
fi
[ "$mode" = "--build-only" ] && exit 0

wine=${WINE:-}
if [ -z "$wine" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
  done
fi
[ -n "$wine" ] && [ -x "$wine" ] \
  || fail "Wine is missing: install the Debian package wine64 (scripts/install-deps.sh)"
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
export WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=$out/home
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
mkdir -p "$HOME"

cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

ready=$WINEPREFIX/.kelvo-prefix-ready
if [ ! -f "$ready" ]; then
  echo "Creating the Wine prefix $WINEPREFIX (first run only)"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot --init >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log" >&2; fail "wineboot failed"; }
  "$wineserver" -w
  touch "$ready"
fi

log=$out/update_helper_test.log
set +e
"$wine" "$test_exe" "Z:${helper//\//\\}" 2>&1 | tr -d '\r' | tee "$log"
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
echo "windows.update_helper: all $passed checks passed"
