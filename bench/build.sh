#!/bin/bash
# Builds the driver (with the one-job harness and the printer simulator) with
# release flags in its own tree, and the benchmark
# programs against it. Usage: bench/build.sh [BUILD]   (default build-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ripstage codestage sendstage ravlen_cancel_job \
  printer_sim harness_usb_backend vornharness >/dev/null
build=$(cd "$build" && pwd)
cmake -S "$here" -B "$build/bench" -DVORN_BUILD_DIR="$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j"$(nproc)" >/dev/null
echo "built the driver in $build and the benchmark programs in $build/bench"
