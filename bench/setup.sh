#!/bin/bash
# Installs what the benchmarks need and the driver does not: the tools that make
# the benchmark documents, and the two peer drivers measured side by side.
# Usage: bench/setup.sh   (as root; Debian 12)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  enscript ghostscript imagemagick img2pdf poppler-utils \
  printer-driver-foo2zjs printer-driver-splix cups cups-filters cups-ppdc \
  libjbig-dev time >/dev/null
echo "bench set-up done"
