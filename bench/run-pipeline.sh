#!/bin/bash
# B2, B4 and B5 in one run: every document through ripstage + codestage (to the
# last announced plane file), through Ghostscript alone with ripstage's
# arguments, and through the two peer drivers (document to printer stream),
# in interleaved rounds whose order rotates; then the driver alone on the 5-,
# 10- and 20-page text documents for memory. Raw lines go to RESULTS, the
# medians and ratios to standard output (bench/summarize.py).
#
# Usage: bench/run-pipeline.sh [RUNS]        (after bench/setup.sh and bench/build.sh)
# Environment: BUILD (driver build tree, default build-bench), DATA (scratch
# directory for documents, default /var/tmp/vorn-bench), RESULTS (appended to),
# DOCS (default "text20 graphics photo text1"), MEMORY_DOCS (default "text5 text10"),
# TOOL (the bench_pipeline to run, default BUILD's own: one program for two builds),
# KINDS (default "driver gs foo2zjs splix"; "driver gs" for first-plane passes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-5}
build=${BUILD:-$here/../build-bench}
build=$(cd "$build" && pwd)
data=${DATA:-/var/tmp/vorn-bench}
results=${RESULTS:-$data/pipeline-results.txt}
tool=${TOOL:-$build/bench/bench_pipeline}
export PPD=$here/../ppd/vornlaser.ppd

"$here/make-documents.sh" "$data"
docs=$data/docs
splix_ppd=$data/splix/ml3310.ppd

# ripstage's Ghostscript arguments for an A4 page at 600 dpi (checked below
# against what ripstage logs).
width=4958 height=7008
gs_args=(-g${width}x${height} -r600x600 -q -dNOPAUSE -dSAFER -dBATCH -dPARANOIDSAFER -dNOMEDIAATTRS
         -dNumRenderingThreads=4)
page_bytes=$((width * height * 3 + 68))   # the size codestage takes as a whole page file

run_one() {  # kind doc round
  local kind=$1 doc=$2 round=$3 line status=0
  case $kind in
    driver) line=$("$tool" driver "$build" "$docs/$doc.pdf" "$page_bytes") || status=$? ;;
    gs) line=$("$tool" gs "$docs/$doc.pdf" "$page_bytes" "${gs_args[@]}") || status=$? ;;
    foo2zjs) line=$("$tool" cmd "$data/out-foo2zjs" -- foo2zjs-wrapper -r600x600 -p9 -z0 "$docs/$doc.pdf") || status=$? ;;
    splix) line=$("$tool" cmd "$data/out-splix" -- cupsfilter -e -p "$splix_ppd" -m printer/foo \
                    -o PageSize=A4 -o Resolution=600dpi "$docs/$doc.pdf") || status=$? ;;
  esac
  # a run whose program fails (SpliX's rastertoqpdl now and then dies on
  # signal 11) is kept as a line marked failed and left out of the medians
  [[ $status -eq 0 ]] || line="$line failed=1"
  echo "round=$round kind=$kind doc=$doc $line" | tee -a "$results"
}

{
  echo "# $(date -u '+%F %T UTC') runs=$runs nproc=$(nproc) cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
  echo "# load before: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee -a "$results"

check=$("$tool" driver "$build" "$docs/text1.pdf" "$page_bytes") || {
  echo "the driver failed on the 1-page text: $check" >&2; exit 1; }
case $check in
  *"gsargs=${gs_args[0]} ${gs_args[1]}"*) ;;
  *) echo "ripstage renders with other arguments than assumed: $check" >&2; exit 1 ;;
esac

read -ra kinds <<< "${KINDS:-driver gs foo2zjs splix}"
for doc in ${DOCS-text20 graphics photo text1}; do
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < ${#kinds[@]}; i++)); do
      run_one "${kinds[(i + round) % ${#kinds[@]}]}" "$doc" "$round"
    done
  done
done
for ((round = 0; round < runs; round++)); do
  for doc in ${MEMORY_DOCS-text5 text10}; do run_one driver "$doc" "$round"; done
done
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
rm -f "$data/out-foo2zjs" "$data/out-foo2zjs.err" "$data/out-splix" "$data/out-splix.err"
python3 "$here/summarize.py" "$results"
