#!/bin/bash
# Captures what the printer would receive for a document, without a printer and
# without touching the system's CUPS: builds the driver (the build's Debian
# packages must be installed: scripts/install-deps.sh), starts a private cupsd
# with a queue of the driver and the printer simulator on 127.0.0.1, prints the
# document through the three filters and keeps what came out.
#
#   scripts/capture-job.sh <document> [lp option...]
#   e.g. scripts/capture-job.sh report.pdf -o Duplex=DuplexNoTumble
#
# Results go to $VORN_CAPTURE_OUT (default build/capture-<document>-<time>/):
#   printer/stream.bin      every byte the printer received, as it arrived
#   printer/transcript.txt  the printer's commands and replies, one a line
#   printer/page-NNN.*      each page: the JBIG data received, PBM and PNG
#   cups-state.txt          the job's state and the status lines for CUPS
#   print-log.txt           the job's print log entry
#   cups-error_log          the scheduler's log (LogLevel debug)
# Exit status 0 when the job completed. Everything it starts is stopped again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}
if [ $# -lt 1 ]; then
  echo "usage: $0 <document> [lp option...]" >&2
  exit 2
fi
document=$(realpath "$1")
shift
out=${VORN_CAPTURE_OUT:-$build/capture-$(basename "$document")-$(date +%Y%m%d-%H%M%S)}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

echo "== Building the driver in $build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target vorn_print_sample

echo "== Printing $document"
rm -rf "$out"
mkdir -p "$out"
# cupsd runs the filters as lp: as root it can; the results are handed back
# to the user who asked for them.
status=0
$sudo "$build/tests/e2e/vorn_print_sample" "$out" "$document" "$@" || status=$?
[ -z "$sudo" ] || $sudo chown -R "$(id -u):$(id -g)" "$out"

echo "== Captured in $out"
echo "stream:     $out/printer/stream.bin ($(stat -c %s "$out/printer/stream.bin" 2>/dev/null || echo 0) bytes)"
echo "transcript: $out/printer/transcript.txt"
echo "CUPS state: $out/cups-state.txt"
echo "print log:  $out/print-log.txt"
echo "CUPS log:   $out/cups-error_log"
exit "$status"
