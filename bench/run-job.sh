#!/bin/bash
# B3: whole jobs through the one-job harness (ripstage | codestage | sendstage,
# the USB stand-in or the socket backend) to the printer simulator answering at
# once, USB and network kinds alternating; raw lines to RESULTS, medians out.
# Usage: bench/run-job.sh [RUNS]   (after bench/setup.sh and bench/build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-3}
build=${BUILD:-$here/../build-bench}
build=$(cd "$build" && pwd)
data=${DATA:-/var/tmp/vorn-bench}
results=${RESULTS:-$data/job-results.txt}
export PPD=$here/../ppd/vornlaser.ppd VORN_BUILD_DIR=$build
export BENCH_CODESTAGE_GATE=$here/codestage-after-ripstage.sh
export BENCH_TIMELINE=${BENCH_TIMELINE:-$data/job-timeline.txt}   # every job's stamped timeline
cmake --build "$build" --target sendstage printer_sim harness_usb_backend ravlen_cancel_job >/dev/null
"$here/make-documents.sh" "$data"
echo "# $(date -u '+%F %T UTC') runs=$runs nproc=$(nproc) load: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
for doc in text1 text20 photo; do
  for ((round = 0; round < runs; round++)); do
    kinds=(usb socket)
    ((round % 2)) && kinds=(socket usb)
    for kind in "${kinds[@]}"; do
      # a job that does not end within the harness's deadline is killed and
      # kept as a line marked timed_out=1, left out of the medians
      line=$("$build/bench/bench_job" "$data/docs/$doc.pdf" "$kind") || true
      echo "round=$round kind=$kind doc=$doc $line" | tee -a "$results"
    done
  done
done
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
python3 - "$results" <<'PY'
import statistics, sys, collections
rows = collections.defaultdict(list)
failed = collections.Counter()
for line in open(sys.argv[1]):
    if line.startswith('#') or 'kind=' not in line:
        continue
    r = {}
    for f in line.split():
        if '=' in f and f.split('=', 1)[0] not in r:
            k, v = f.split('=', 1)
            r[k] = v
    if r.get('timed_out', '1') != '0':
        failed[(r['doc'], r['kind'])] += 1
        continue
    rows[(r['doc'], r['kind'])].append(r)
keys = ['total', 'first_plane', 'first_raster', 'first_raster_after_plane', 'last_plane', 'end_of_job',
        'end_after_last_plane', 'after_end_of_job']
print('| document | kind | runs | ' + ' | '.join(keys) + ' | commands+packages | 30 ms sleeps (s) |')
print('|---|---|---|' + '---|' * len(keys) + '---|---|')
for (doc, kind), rs in sorted(rows.items()):
    med = [statistics.median(float(r[k]) for r in rs) for k in keys]
    cmds = statistics.median(int(r['commands']) for r in rs)
    sleeps = cmds * 0.03 if kind == 'socket' else 0
    print(f'| {doc} | {kind} | {len(rs)} (+{failed[(doc, kind)]} hung) | ' + ' | '.join(f'{v:.3f}' for v in med) + f' | {cmds:.0f} | {sleeps:.2f} |')
PY
