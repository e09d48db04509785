#!/bin/bash
# B2's first plane of two driver builds and of Ghostscript alone, round by
# round on the same document, the order of the three rotating from round to
# round; then, per build, the median of the per-round differences between
# its first plane and Ghostscript alone's page 1 (with a 90 % bootstrap
# interval), and of its last plane against Ghostscript alone's end.
# Usage: bench/compare-first-planes.sh BUILD_A BUILD_B [RUNS] [DOCS]
#   (each BUILD made by bench/build.sh; DOCS default "graphics photo text1")
# Environment: DATA (default /var/tmp/vorn-bench), RESULTS (appended to,
# default $DATA/first-planes.txt), TOOL (the bench_pipeline to run, default
# BUILD_B's). Pin it as the pass asks: taskset -c 0,1 bench/compare-...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: compare-first-planes.sh BUILD_A BUILD_B [RUNS] [DOCS]"
build_a=$(cd "${1:?$usage}" && pwd)
build_b=$(cd "${2:?$usage}" && pwd)
runs=${3:-20}
docs=${4:-graphics photo text1}
data=${DATA:-/var/tmp/vorn-bench}
results=${RESULTS:-$data/first-planes.txt}
tool=${TOOL:-$build_b/bench/bench_pipeline}
export PPD=$here/../ppd/vornlaser.ppd
"$here/make-documents.sh" "$data"

width=4958 height=7008
page_bytes=$((width * height * 3 + 68))
gs_args=(-g${width}x${height} -r600x600 -q -dNOPAUSE -dSAFER -dBATCH -dPARANOIDSAFER -dNOMEDIAATTRS
         -dNumRenderingThreads=4)

run_one() {  # kind doc round
  local kind=$1 doc=$2 round=$3 line status=0
  case $kind in
    A) line=$("$tool" driver "$build_a" "$data/docs/$doc.pdf" "$page_bytes") || status=$? ;;
    B) line=$("$tool" driver "$build_b" "$data/docs/$doc.pdf" "$page_bytes") || status=$? ;;
    gs) line=$("$tool" gs "$data/docs/$doc.pdf" "$page_bytes" "${gs_args[@]}") || status=$? ;;
  esac
  [[ $status -eq 0 ]] || line="$line failed=1"
  echo "round=$round kind=$kind doc=$doc $line" >> "$results"
}

{
  echo "# $(date -u '+%F %T UTC') A=$build_a B=$build_b runs=$runs nproc=$(nproc)"
  echo "# load before: $(cut -d' ' -f1-3 /proc/loadavg)"
} >> "$results"
kinds=(A B gs)
for doc in $docs; do
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < 3; i++)); do run_one "${kinds[(i + round) % 3]}" "$doc" "$round"; done
  done
done
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$results"
python3 "$here/summarize-pairs.py" "$results"
