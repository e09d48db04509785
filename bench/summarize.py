#!/usr/bin/env python3
"""Medians and ratios of the lines bench/run-pipeline.sh writes (key=value)."""
import statistics
import sys
from collections import defaultdict


def parse(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith('#') or 'kind=' not in line:
                continue
            row = {}
            for field in line.split():
                if '=' in field:
                    key, value = field.split('=', 1)
                    if key in row:
                        continue
                    try:
                        row[key] = float(value)
                    except ValueError:
                        row[key] = value
            if 'failed' not in row:
                rows.append(row)
    return rows


def med(rows, key):
    values = [r[key] for r in rows if isinstance(r.get(key), float) and r[key] >= 0]
    return statistics.median(values) if values else float('nan')


def main():
    rows = parse(sys.argv[1])
    by = defaultdict(list)
    for r in rows:
        by[(r['doc'], r['kind'])].append(r)

    def end(doc, kind):
        return med(by[(doc, kind)], 'last_plane' if kind == 'driver' else 'total')

    print('| document | runs | driver to last plane (s) | gs alone (s) | driver / gs | foo2zjs (s) | SpliX (s) '
          '| foo2zjs / driver | SpliX / driver |')
    print('|---|---|---|---|---|---|---|---|---|')
    for doc in ('text20', 'graphics', 'photo', 'text1'):
        d = end(doc, 'driver')
        if d != d:
            continue
        g, f, s = end(doc, 'gs'), end(doc, 'foo2zjs'), end(doc, 'splix')
        # ratio of each round's pair, then the median
        pairs = defaultdict(dict)
        for kind in ('driver', 'gs'):
            for r in by[(doc, kind)]:
                pairs[r['round']][kind] = r['last_plane'] if kind == 'driver' else r['total']
        ratios = [p['driver'] / p['gs'] for p in pairs.values() if len(p) == 2]
        pr = statistics.median(ratios) if ratios else float('nan')
        print(f'| {doc} | {len(by[(doc, "driver")])} | {d:.3f} | {g:.3f} | {d / g:.2f} (pairs {pr:.2f}) '
              f'| {f:.3f} | {s:.3f} | {f / d:.2f} | {s / d:.2f} |')

    print()
    print('| document | gs alone: page file 1 whole (s) | driver: page file 1 whole (s) | driver: first plane (s) '
          '| first plane after page file 1, same run (s) | first plane − gs alone page 1 (s) |')
    print('|---|---|---|---|---|---|')
    for doc in ('text20', 'graphics', 'photo', 'text1'):
        if not by[(doc, 'driver')]:
            continue
        gp = med(by[(doc, 'gs')], 'first_page')
        dp = med(by[(doc, 'driver')], 'first_page')
        fp = med(by[(doc, 'driver')], 'first_plane')
        after = med(by[(doc, 'driver')], 'first_plane_after_page')
        print(f'| {doc} | {gp:.3f} | {dp:.3f} | {fp:.3f} | {after:.3f} | {fp - gp:.3f} |')

    print()
    print('| document | pages | ripstage (MB) | its Ghostscript (MB) | codestage main (MB) | page children together (MB) '
          '| most children at once | all (MB) |')
    print('|---|---|---|---|---|---|---|---|')
    for doc in ('text1', 'text5', 'text10', 'text20', 'graphics', 'photo'):
        rs = by[(doc, 'driver')]
        if not rs:
            continue
        top = lambda key: max(r[key] for r in rs)
        print(f'| {doc} | {int(rs[0]["pages"])} | {top("rss_ripstage"):.1f} | {top("rss_gs"):.1f} '
              f'| {top("rss_codestage"):.1f} | {top("rss_children"):.1f} | {int(top("max_children"))} '
              f'| {top("rss_all"):.1f} |')


if __name__ == '__main__':
    main()
