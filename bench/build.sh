#!/bin/bash
# Builds the driver with release flags in its own tree and the benchmark
# programs against it. Usage: bench/build.sh [BUILD]   (default build-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ripstage codestage >/dev/null
build=$(cd "$build" && pwd)
cmake -S "$here" -B "$build/bench" -DVORN_BUILD_DIR="$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j"$(nproc)" >/dev/null
echo "built $build/{ripstage,codestage} and $build/bench"
