#!/bin/bash
# Runs the fuzz targets, two at a time, for the given seconds each, then
# minimises what they found into fuzz/corpus/<target>/. Findings (crash-*,
# timeout-*, oom-*, slow-unit-*) are left in the findings directory.
# Usage: fuzz/run-fuzzers.sh [seconds] [build directory] [target...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-600}
build=${2:-$here/../build-fuzz}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reply page_file watermark document_scan pdf_page_tree state_file page_number)
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-fuzz-run-XXXXXX")
findings=${FINDINGS_DIR:-$work/findings}
mkdir -p "$findings" "$work/tmp"
# The targets' scratch files; a target that crashes leaves its own behind here.
export TMPDIR="$work/tmp"
echo "work directory: $work, findings: $findings"

max_len() {
  case $1 in
    page_file|watermark) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_one() {
  local t=$1
  mkdir -p "$work/$t" "$here/corpus/$t"
  nice -n 10 "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len="$(max_len "$t")" -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$findings/$t-" "$work/$t" "$here/corpus/$t" >"$work/$t.log" 2>&1 || true
  tail -n 12 "$work/$t.log" | grep -E '^stat::|Done|ERROR' || true
}

minimise() {
  local t=$1 fresh="$work/$t.min"
  mkdir -p "$fresh"
  nice -n 10 "$build/fuzz_$t" -merge=1 -close_fd_mask=2 -max_len="$(max_len "$t")" \
    "$fresh" "$here/corpus/$t" "$work/$t" >"$work/$t.merge.log" 2>&1
  rm -rf "$here/corpus/$t"
  mv "$fresh" "$here/corpus/$t"
  echo "$t: $(ls "$here/corpus/$t" | wc -l) inputs, $(du -sk "$here/corpus/$t" | cut -f1) KiB"
}

for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  for t in "${pair[@]}"; do run_one "$t" & done
  wait
done
for t in "${targets[@]}"; do minimise "$t"; done
ls -l "$findings"
echo "logs in $work (remove it when done)"
