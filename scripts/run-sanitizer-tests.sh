#!/bin/bash
# Builds the whole driver with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the tests against that build (every test, or those the CTest
# arguments choose). Any report of either sanitizer fails the test it happens
# in. The compiler is CMake's choice, or CC and CXX at the first configure of
# the build directory.
# Usage: scripts/run-sanitizer-tests.sh [build directory [ctest arguments...]]
# e.g.   CC=clang CXX=clang++ scripts/run-sanitizer-tests.sh build-clang-asan -LE 'e2e|app|stress'
# CTEST_PARALLEL_LEVEL sets how many tests run at once (default: one a core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-asan}
shift $(( $# > 0 ? 1 : 0 ))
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
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
