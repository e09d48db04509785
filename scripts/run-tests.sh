#!/bin/bash
# Installs what the build and the tests need on a Debian machine, builds the
# driver and runs every test; then builds it again with Clang, AddressSanitizer
# and UndefinedBehaviorSanitizer and runs all but the stress tests against
# that build. Usage: scripts/run-tests.sh [build directory]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j"$(nproc)")

# The whole suite under the sanitizers takes four times as long as without;
# here it runs every test but the long stress jobs (label stress). Most of
# these tests spend nearly all their time waiting for the printer simulator's
# answers and the driver's time-outs, not computing, so four run at once on
# each core.
CC=clang CXX=clang++ CTEST_PARALLEL_LEVEL=$((4 * $(nproc))) \
  "$top/scripts/run-sanitizer-tests.sh" "${build%/}-clang-asan" -LE stress
