#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/<name>_fuzz.cpp) with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build folder, then runs each for a bounded time from its
# seed corpus (tests/fuzz/corpus/<name>/; a dictionary tests/fuzz/<name>.dict is used when
# present). Prints one line per target (time, executions, crashes) and fails when any target
# crashed, leaked, hung or tripped a sanitizer.
#
#   FUZZ_SECONDS   seconds per target (60)
#   FUZZ_TARGETS   names to run, space-separated (all)
#   FUZZ_BUILD_DIR build folder (build-fuzz)
#   FUZZ_JOBS      build jobs (6)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="${FUZZ_JOBS:-6}"
WORK="$BUILD_DIR/runs"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CXXFLAGS="-stdlib=libc++" CC=clang-16 CXX=clang++-16 \
    cmake -S tests/fuzz -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_targets

targets="${FUZZ_TARGETS:-}"
if [ -z "$targets" ]; then
  for entry in tests/fuzz/*_fuzz.cpp; do
    targets+=" $(basename "$entry" .cpp)"
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=0
summary=()
for target in $targets; do
  target="${target%_fuzz}_fuzz"
  name="${target%_fuzz}"
  binary="$BUILD_DIR/$target"
  seeds="tests/fuzz/corpus/$name"
  corpus="$WORK/$name/corpus"
  artifacts="$WORK/$name/artifacts/"
  log="$WORK/$name/fuzz.log"
  rm -rf "$WORK/$name"
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$SECONDS_PER_TARGET" -artifact_prefix="$artifacts" -timeout=10
           -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1)
  if [ -f "tests/fuzz/$name.dict" ]; then
    options+=(-dict="tests/fuzz/$name.dict")
  fi
  echo "fuzz: $name for ${SECONDS_PER_TARGET} s"
  # New inputs go to the first folder; the seeds are only read.
  folders=("$corpus")
  if [ -d "$seeds" ]; then
    folders+=("$seeds")
  fi
  status=0
  "$binary" "${options[@]}" "${folders[@]}" > "$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  elapsed=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  crashes=$(find "$artifacts" -type f | wc -l)
  line="fuzz: $name: ${elapsed:-?} s, ${executions:-?} executions, $crashes crashes, exit $status"
  summary+=("$line")
  if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    failed=1
    tail -n 60 "$log"
    echo "fuzz: inputs kept in $artifacts"
  fi
done

printf '%s\n' "${summary[@]}"
exit "$failed"
