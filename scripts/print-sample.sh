#!/bin/bash
# Prints a document through the driver on this machine, without a real printer
# and without touching the system's CUPS: installs the Debian packages the
# build needs, builds the driver, starts a private cupsd and the printer
# simulator on 127.0.0.1, prints the bundled sample (or the PDF or PostScript
# document given), waits for the job and shows what the printer received.
#
#   scripts/print-sample.sh [document] [lp option...]
#   e.g. scripts/print-sample.sh samples/sample.ps -o Duplex=DuplexNoTumble
#
# Results go to build/sample-output/ (or $VORN_SAMPLE_OUT): the pages as PNG
# files, the printer's command transcript, the CUPS state lines and the print
# log entry. Everything it starts is stopped again when it ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}
out=${VORN_SAMPLE_OUT:-$build/sample-output}
document=${1:-$top/samples/sample.pdf}
[ $# -gt 0 ] && shift
document=$(realpath "$document")

echo "== Installing the Debian packages the build needs"
"$top/scripts/install-deps.sh"

status=0
VORN_BUILD_DIR="$build" VORN_CAPTURE_OUT="$out" "$top/scripts/capture-job.sh" "$document" "$@" || status=$?
echo
echo "== CUPS state"
cat "$out/cups-state.txt"
echo
echo "== Print log entry"
cat "$out/print-log.txt"
echo
echo "== Printer command transcript (first lines)"
grep -v '^> RasterObject.Data#' "$out/printer/transcript.txt" | head -40
echo
echo "== Results"
shopt -s nullglob
pages=("$out"/printer/page-*.png)
for page in "${pages[@]}"; do echo "page:       $page"; done
echo "transcript: $out/printer/transcript.txt"
echo "CUPS state: $out/cups-state.txt"
echo "print log:  $out/print-log.txt"
echo "CUPS log:   $out/cups-error_log"
echo "${#pages[@]} page(s) received."
exit "$status"
