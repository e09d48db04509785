#!/bin/bash
# Builds the whole driver with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test against that build. Any report of either sanitizer fails
# the test it happens in. Usage: scripts/run-sanitizer-tests.sh [build directory]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-asan}
# The programs run several times slower under the sanitizers (more so beside
# other work): every waiting limit of the tests, and ctest's limits of the long
# ones, grow by this factor. What the tests check stays the same.
export VORN_TEST_TIME_SCALE=${VORN_TEST_TIME_SCALE:-3}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON \
  -DVORN_TEST_TIME_SCALE="$VORN_TEST_TIME_SCALE"
cmake --build "$build" -j"$(nproc)"
# Undefined behaviour ends the program like a memory error does; leaks inside
# the libraries we use (not ours to free) are listed in the suppressions file.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$top/scripts/sanitizer-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
