#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer, clang-14)
# in build-fuzz/ and runs each of them for FUZZ_SECONDS seconds (default 60), seeded from its
# folder in tests/data. Exits non-zero when a target finds something; the input that did it is
# kept in build-fuzz/fuzz/findings/<target>/ and can be replayed with
#   build-fuzz/fuzz/<target> <file>
# The targets are listed in fuzz/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

mkdir -p "$BUILD_DIR"
if ! CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_BUILD_FUZZ=ON \
    -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >"$BUILD_DIR/configure.log" 2>&1; then
  cat "$BUILD_DIR/configure.log"
  exit 1
fi
cmake --build "$BUILD_DIR" --target fuzz_all -- -j4

manifest="$BUILD_DIR/fuzz/fuzz_targets.txt"
status=0
while read -r target seeds; do
  [ -n "$target" ] || continue
  corpus="$BUILD_DIR/fuzz/corpus/$target"
  findings="$BUILD_DIR/fuzz/findings/$target"
  log="$BUILD_DIR/fuzz/$target.log"
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048)
  # A dictionary of the input's words (fuzz/<target>.dict), when the target has one.
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  echo "== $target: ${FUZZ_SECONDS}s, seeds from ${seeds#"$PWD"/}"
  # New inputs go to the first folder only, so the seeds in tests/data stay as they are.
  if "$BUILD_DIR/fuzz/$target" "$corpus" "$seeds" "${options[@]}" \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
  else
    status=1
    echo "!! $target found a problem (log: $log):"
    grep -E 'ERROR|runtime error|broken promise|SUMMARY|Test unit written' "$log" | head -20 || tail -40 "$log"
  fi
done <"$manifest"

[ "$status" -eq 0 ] && echo "fuzzing found nothing"
exit "$status"
