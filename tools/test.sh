#!/usr/bin/env bash
# Builds the suite and runs every test. With SANITIZE=1 the build uses AddressSanitizer and
# UndefinedBehaviorSanitizer and halts on the first finding. With SANITIZE=thread it uses
# ThreadSanitizer and runs the tests of the paths that run on several threads (runs of
# records written under one format, runs of list-directed READs, records read and written
# through, long passes over a record file: the library's tests, and brevonix tasks 5 and 2
# on a large grid). With
# REALDATA_DIR set, the tests on the real model files take them from there and fail when
# they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh tests
if [ "${SANITIZE:-0}" = thread ]; then
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  cmake -S . -B build-tsan -DSANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target rows_test binary_records_test brevonix brevonix_large_models_test
  ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R '^(Rows\.|BinaryRecords\.Threaded|LargeModels\.Task[25])'
  exit
fi
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  opts=(-DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
else
  dir=build
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
if [ -n "${REALDATA_DIR:-}" ]; then
  opts+=(-DREALDATA_DIR="$REALDATA_DIR")
fi
cmake -S . -B "$dir" "${opts[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
