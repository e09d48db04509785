#!/bin/bash
# The benchmark documents (made from Debian packages, never committed), the
# 5- and 10-page cuts of the 20-page text, and a SpliX PPD for the peer run.
# Usage: bench/make-documents.sh DATA
set -euo pipefail
data=${1:?usage: make-documents.sh DATA}
mkdir -p "$data"
docs=$data/docs
if [[ ! -f $docs/photo.pdf ]]; then
  "${MAKE_DOCS:-$(dirname "$0")/../../shared/bench/make-docs.sh}" "$docs" >/dev/null
fi
for n in 5 10; do
  [[ -f $docs/text$n.pdf ]] || gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=$n \
    -o "$docs/text$n.pdf" "$docs/text20.pdf"
done
if [[ ! -f $data/splix/ml3310.ppd ]]; then
  mkdir -p "$data/splix"
  ppdc -d "$data/splix" /usr/share/cups/drv/splix-samsung.drv
fi
