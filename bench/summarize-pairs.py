#!/usr/bin/env python3
"""Per-round differences of the lines bench/compare-first-planes.sh writes.

For each document and build: the median over the rounds of (first plane of the
build - page 1 of Ghostscript alone, same round), its 90 % bootstrap interval
and the share of rounds within 0.15 s; the median of (last plane / end of
Ghostscript alone); the median processor time of codestage's process tree;
and the median of (B - A) first plane. A file may hold several passes: the
rounds of one pass are told apart by its header line.
"""
import random
import re
import statistics
import sys
from collections import defaultdict


def rounds(path):
    """{(doc, pass, round): {kind: {key: value}}}"""
    table = defaultdict(dict)
    passes = 0
    with open(path) as f:
        for line in f:
            if line.startswith('# ') and ' A=' in line:
                passes += 1
                continue
            m = re.match(r'round=(\d+) kind=(\w+) doc=(\w+) ', line)
            if not m or 'failed=1' in line:
                continue
            fields = dict(re.findall(r'(\w+)=([0-9.]+)(?=\s|$)', line))
            table[(m.group(3), passes, int(m.group(1)))][m.group(2)] = {k: float(v) for k, v in fields.items()}
    return table


def interval(values, draws=2000):
    random.seed(1)
    medians = sorted(statistics.median(random.choices(values, k=len(values))) for _ in range(draws))
    return medians[draws // 20], medians[draws - draws // 20 - 1]


def main(path):
    table = rounds(path)
    print('| document | build | pairs | first plane − gs page 1 (s) | 90 % interval | within 0.15 s '
          '| last plane / gs end | codestage CPU (s) |')
    print('|---|---|---|---|---|---|---|---|')
    for doc in dict.fromkeys(d for d, _, _ in table):
        mine = [r for (d, _, _), r in table.items() if d == doc]
        for build in ('A', 'B'):
            pairs = [r for r in mine if build in r and 'gs' in r]
            if not pairs:
                continue
            first = [r[build]['first_plane'] - r['gs']['first_page'] for r in pairs]
            last = [r[build]['last_plane'] / r['gs']['total'] for r in pairs]
            cpu = [r[build]['cpu_codestage_tree'] for r in pairs if 'cpu_codestage_tree' in r[build]]
            low, high = interval(first)
            within = sum(d <= 0.15 for d in first) / len(first)
            print(f'| {doc} | {build} | {len(pairs)} | {statistics.median(first):+.3f} | {low:+.3f} to {high:+.3f} '
                  f'| {within:.0%} | {statistics.median(last):.2f} '
                  f'| {statistics.median(cpu) if cpu else float("nan"):.3f} |')
        both = [r['B']['first_plane'] - r['A']['first_plane'] for r in mine if 'A' in r and 'B' in r]
        if both:
            print(f'| {doc} | B − A | {len(both)} | {statistics.median(both):+.3f} | | | | |')


if __name__ == '__main__':
    main(sys.argv[1])
