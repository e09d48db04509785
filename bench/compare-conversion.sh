#!/bin/bash
# B1 of two driver builds side by side: bench_convert of build A and of build B
# on the same page files, alternating which goes first from round to round.
# Every output line is prefixed with the build's name (A or B) and the page.
# Usage: bench/compare-conversion.sh BUILD_A BUILD_B [ROUNDS] [RUNS]
#   (each BUILD made by bench/build.sh; page files as run-conversion.sh makes them)
# Environment: DATA (default /var/tmp/vorn-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_a=${1:?usage: compare-conversion.sh BUILD_A BUILD_B [ROUNDS] [RUNS]}
build_b=${2:?usage: compare-conversion.sh BUILD_A BUILD_B [ROUNDS] [RUNS]}
rounds=${3:-3}
runs=${4:-7}
data=${DATA:-/var/tmp/vorn-bench}
export PPD=$here/../ppd/vornlaser.ppd
"$here/make-documents.sh" "$data"
mkdir -p "$data/pages"
for doc in text1 graphics photo; do
  page=$data/pages/$doc.ppm
  [[ -f $page ]] || gs -sDEVICE=ppmraw -sOutputFile="$page" -g4958x7008 -r600x600 -q -dNOPAUSE -dSAFER -dBATCH \
    -dPARANOIDSAFER -dNOMEDIAATTRS -dNumRenderingThreads=4 "$data/docs/$doc.pdf"
done
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
{
echo "# $(date -u '+%F %T UTC') nproc=$(nproc) load: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < rounds; round++)); do
  for doc in text1 graphics photo; do
    order="A B"
    ((round % 2 == 0)) || order="B A"
    for which in $order; do
      build=$build_a
      [[ $which == A ]] || build=$build_b
      "$build/bench/bench_convert" "$data/pages/$doc.ppm" "$runs" 2>/dev/null | sed "s/^/$which $doc /"
    done
  done
done
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$raw"
# Medians over all rounds per build and page; "ratio" is the median of the
# per-run ratios page child / JBIG-KIT alone.
python3 - "$raw" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r'([AB]) (\w+) (conv|floor) +run=\d+ wall=([\d.]+) .*cpu_total=([\d.]+) maxrss_mb=([\d.]+)', line)
    if not m:
        continue
    d = runs.setdefault((m[1], m[2]), {'conv': [], 'floor': [], 'cpu': [], 'ratio': []})
    d[m[3]].append(float(m[4]))
    if m[3] == 'conv':
        d['cpu'].append(float(m[5]))
    else:
        d['ratio'].append(d['conv'][-1] / float(m[4]))
for (which, doc), d in sorted(runs.items(), key=lambda kv: (kv[0][1], kv[0][0])):
    med = statistics.median
    print(f"{which} {doc:8s} pairs={len(d['ratio'])} child={med(d['conv']):.3f} jbigkit={med(d['floor']):.3f} "
          f"ratio={med(d['ratio']):.2f} child_cpu={med(d['cpu']):.3f}")
PY
rm -rf "$data/pages"
