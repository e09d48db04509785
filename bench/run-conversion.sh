#!/bin/bash
# B1: the page child's conversion against JBIG-KIT coding alone, for the text,
# graphics and photo pages rendered as ripstage has Ghostscript render them.
# Usage: bench/run-conversion.sh [RUNS]      (after bench/setup.sh and bench/build.sh)
# Environment: BUILD (default build-bench), DATA (default /var/tmp/vorn-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-7}
build=${BUILD:-$here/../build-bench}
data=${DATA:-/var/tmp/vorn-bench}
export PPD=$here/../ppd/vornlaser.ppd
"$here/make-documents.sh" "$data"
mkdir -p "$data/pages"
echo "# $(date -u '+%F %T UTC') nproc=$(nproc) load: $(cut -d' ' -f1-3 /proc/loadavg)"
for doc in text1 graphics photo; do
  page=$data/pages/$doc.ppm
  [[ -f $page ]] || gs -sDEVICE=ppmraw -sOutputFile="$page" -g4958x7008 -r600x600 -q -dNOPAUSE -dSAFER -dBATCH \
    -dPARANOIDSAFER -dNOMEDIAATTRS -dNumRenderingThreads=4 "$data/docs/$doc.pdf"
  "$build/bench/bench_convert" "$page" "$runs"
done
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$data/pages"
