#!/bin/bash
# Filter stand-in for codestage in whole-job runs: waits (up to 30 s) until
# ripstage has made the job's stage markers, then becomes the real codestage
# (BENCH_CODESTAGE) with the same arguments. A codestage that starts before
# those markers exist and finds no page file ends at once, and the codestage
# marker that ripstage then makes is never removed, so the job hangs; this
# keeps that race out of the timings (see docs/benchmarks.md, B3).
set -euo pipefail
marker="${VORNLASER_INSTALL_DIR%/}/tmp/printfiles/$1-ripstage"
for ((i = 0; i < 30000; i++)); do
  [[ -e $marker ]] && break
  sleep 0.001
done
exec -a VORN-KR730DN "$BENCH_CODESTAGE" "$@"
