#!/bin/bash
# The screening loop of codestage (codestage/screening.cpp, unchanged) compiled
# for the x86-64 baseline and for x86-64-v2 and -v3, timed on one page in
# memory. The checksums must agree: the bitmap is the same whatever the
# instruction set.
# Usage: bench/run-screen-march.sh PAGE.ppm [RUNS]    (after bench/build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
page=${1:?usage: run-screen-march.sh PAGE.ppm [RUNS]}
runs=${2:-5}
build=$(cd "${BUILD:-$here/../build-bench}" && pwd)
src=$here/..
export PPD=$src/ppd/vornlaser.ppd
work=$(mktemp -d /var/tmp/vorn-bench-screen-XXXXXX)
trap 'rm -rf "$work"' EXIT
for arch in x86-64 x86-64-v2 x86-64-v3; do
  g++ -std=c++17 -O3 -march=$arch -Wall -Wextra -Wpedantic -I"$src/codestage" -I"$src/common" \
    -c "$src/codestage/screening.cpp" -o "$work/screening-$arch.o"
  g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -I"$src/codestage" -I"$src/common" -I"$here/src" \
    "$here/src/bench_screen.cpp" "$here/src/bench_util.cpp" "$work/screening-$arch.o" \
    "$build/codestage/libcodestage_core.a" "$build/common/libvorncommon.a" -lcups -ljbig -o "$work/bench_screen-$arch"
  echo "march=$arch $("$work/bench_screen-$arch" "$page" "$runs")"
done
