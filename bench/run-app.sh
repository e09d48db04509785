#!/bin/bash
# B6: the same job through the printer application and through CUPS's filter
# chain: seconds per page from submission to the end of the job, and the peak
# memory (resident set) of the processes of the job. The app's side is the app
# server and every process it starts (pdftopdf, the stages, Ghostscript); the
# chain's side is what the one-job harness starts as cupsd would (ripstage |
# codestage | sendstage | socket backend; no pdftopdf). Raw lines to RESULTS.
# Usage: bench/run-app.sh [RUNS] [DOC]   (after bench/build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-3}
build=${BUILD:-$here/../build-bench}
build=$(cd "$build" && pwd)
data=${DATA:-/var/tmp/vorn-bench}
results=${RESULTS:-$data/app-results.txt}
mkdir -p "$data"
cmake --build "$build" --target vornlaser-app ripstage codestage sendstage ravlen_cancel_job printer_sim \
  watermark_images >/dev/null
doc=${2:-$data/sample12.pdf}
[[ -f $doc ]] || gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$doc" \
  "$here/../samples/sample.pdf" "$here/../samples/sample.pdf" "$here/../samples/sample.pdf" "$here/../samples/sample.pdf"
pages=$(gs -q -dNODISPLAY -dNOSAFER -c "($doc) (r) file runpdfbegin pdfpagecount = quit")

# Peak summed RSS (kB) of the descendants of pid (and pid itself when $3 is 1)
# while the job runs, the printer simulator left out; the sampler stops when
# the file "$2" appears. The app counts itself (it is the backend's and the
# scheduler's part of the job); the harness, which only stands in for
# cupsd, does not.
sample_tree() {
  local root=$1 stop=$2 self=$3 peak=0 now
  while [[ ! -e $stop ]]; do
    now=$(ps -e -o pid=,ppid=,rss=,comm= | awk -v root="$root" -v self="$self" '
      { parent[$1] = $2; rss[$1] = $3; name[$1] = $4 }
      END {
        for (p in rss) {
          if (name[p] == "printer_sim" || (p == root && self != 1)) continue
          q = p; while (q != "" && q != 0 && q != root) q = parent[q]
          if (q == root) sum += rss[p]
        }
        print sum + 0 }')
    ((now > peak)) && peak=$now
    sleep 0.05
  done
  echo "$peak"
}

work=$(mktemp -d)
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/filters" "$work/driver" "$work/sim"
for s in ripstage codestage sendstage; do ln -s "$build/$s/$s" "$work/filters/$s"; done
ln -s /usr/lib/cups/filter/pdftopdf "$work/filters/pdftopdf"
ln -s "$build/tools/ravlen_cancel_job/ravlen_cancel_job" "$work/driver/ravlen_cancel_job"
ln -s "$build/WaterMark" "$work/driver/WaterMark"

"$build/tools/printer_sim/printer_sim" --out "$work/sim" --connections 0 > "$work/sim.port" &
echo $! > "$work/sim.pid"
sleep 0.5
sim_port=$(awk '{print $2}' "$work/sim.port")
port=$(python3 -c "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])")
XDG_RUNTIME_DIR=$work "$build/app/vornlaser-app" server -o state-directory="$work/state" -o server-port="$port" \
  -o listen-hostname=127.0.0.1 -o server-options=no-tls -o filter-directory="$work/filters" \
  -o driver-directory="$work/driver" -o ppd-file="$here/../ppd/vornlaser.ppd" -o log-file="$work/app.log" &
app=$!
echo $app > "$work/app.pid"
sleep 2
"$build/app/vornlaser-app" add -d KR730DN -v "socket://127.0.0.1:$sim_port" -m vorn_kr730dn -u "ipp://127.0.0.1:$port/ipp/system"
uri=ipp://127.0.0.1:$port/ipp/print/KR730DN
cat > "$work/print.test" <<'TEST'
{
OPERATION Print-Job
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR name requesting-user-name bench
ATTR mimeMediaType document-format application/pdf
FILE $filename
STATUS successful-ok
DISPLAY job-id
}
TEST
cat > "$work/state.test" <<'TEST'
{
OPERATION Get-Job-Attributes
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR integer job-id $job
ATTR keyword requested-attributes job-state
STATUS successful-ok
EXPECT job-state WITH-VALUE 9
}
TEST

echo "# $(date -u '+%F %T UTC') runs=$runs doc=$doc pages=$pages nproc=$(nproc) load: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results"
for ((round = 0; round < runs; round++)); do
  # The app: Print-Job, then wait for "completed".
  rm -f "$work/stop"
  sample_tree "$app" "$work/stop" 1 > "$work/peak" &
  start=$(date +%s.%N)
  job=$(ipptool -c -f "$doc" "$uri" "$work/print.test" | awk 'NR==2 {print $1}')
  [[ -n $job ]] || { echo "the app did not take the job" >&2; exit 1; }
  until ipptool -q -d job="$job" "$uri" "$work/state.test"; do sleep 0.05; done
  end=$(date +%s.%N)
  touch "$work/stop"; wait $!
  echo "round=$round path=app pages=$pages total=$(echo "$end - $start" | bc) per_page=$(echo "($end - $start) / $pages" | bc -l | cut -c1-6) peak_kb=$(cat "$work/peak")" | tee -a "$results"

  # CUPS's filter chain through the one-job harness, socket backend.
  rm -f "$work/stop"
  start=$(date +%s.%N)
  PPD=$here/../ppd/vornlaser.ppd VORN_BUILD_DIR=$build BENCH_UNGATED=1 "$build/bench/bench_job" "$doc" socket > "$work/job.out" &
  harness=$!
  sample_tree "$harness" "$work/stop" 0 > "$work/peak" &
  sampler=$!
  wait $harness || true
  end=$(date +%s.%N)
  touch "$work/stop"; wait $sampler
  echo "round=$round path=cups pages=$pages total=$(echo "$end - $start" | bc) per_page=$(echo "($end - $start) / $pages" | bc -l | cut -c1-6) peak_kb=$(cat "$work/peak") $(cat "$work/job.out")" | tee -a "$results"
done
