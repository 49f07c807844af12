#!/usr/bin/env python3
"""Prints the medians of run.sh's samples as one table, each cell beside its ratio to direct.

   table.py main|proxy|tcp SAMPLES COLUMN...
"""
import statistics
import sys

# key, label, format, whether direct has the figure (memory and CPU are the
# forwarder's own, so there is nothing to divide by)
TABLES = {
    "main": [
        ("bulk", "bulk MB/s", "{:.0f}", True),
        ("chunked", "chunked MB/s", "{:.0f}", True),
        ("rps1", "rps c1", "{:.0f}", True),
        ("rps16", "rps c16", "{:.0f}", True),
        ("rps48", "rps c48", "{:.0f}", True),
        ("rps256", "rps c256", "{:.0f}", True),
        ("rps1000", "rps c1000", "{:.0f}", True),
        ("rpsnew16", "new conn rps c16", "{:.0f}", True),
        ("rpsnew64", "new conn rps c64", "{:.0f}", True),
        ("p50_1", "p50 ms c1", "{:.3f}", True),
        ("p50_16", "p50 ms c16", "{:.3f}", True),
        ("p50_48", "p50 ms c48", "{:.3f}", True),
        ("p50_new16", "new conn p50 ms c16", "{:.3f}", True),
        ("p99_1", "p99 ms c1", "{:.3f}", True),
        ("p99_16", "p99 ms c16", "{:.3f}", True),
        ("p99_48", "p99 ms c48", "{:.3f}", True),
        ("p99_256", "p99 ms c256", "{:.3f}", True),
        ("p99_1000", "p99 ms c1000", "{:.3f}", True),
        ("p99_new16", "new conn p99 ms c16", "{:.3f}", True),
        ("p99_new64", "new conn p99 ms c64", "{:.3f}", True),
        ("rss_fresh", "RSS MiB, 48 idle, fresh", "{:.1f}", False),
        ("rss", "RSS MiB, 48 idle, after loads", "{:.1f}", False),
        ("cpu_req48", "CPU µs / request c48", "{:.1f}", False),
        ("ctx_req48", "context switches / request c48", "{:.3f}", False),
        ("cpu", "CPU s/GB", "{:.2f}", False),
        ("cpu_chunked", "CPU s/GB, chunked", "{:.2f}", False),
        ("many_rss", "RSS MiB, many idle after a request", "{:.1f}", False),
        ("many_fds", "descriptors, many idle", "{:.0f}", False),
        ("many_s", "seconds to open many idle", "{:.2f}", False),
    ],
    "proxy": [
        ("bulk", "bulk MB/s", "{:.0f}", True),
        ("crps16", "rps c16 (curl)", "{:.0f}", True),
    ],
}
TABLES["tcp"] = [
    ("tcp_down", "bulk download MB/s", "{:.0f}", True),
    ("tcp_up", "bulk upload MB/s", "{:.0f}", True),
    ("tcp_both", "bulk both ways MB/s", "{:.0f}", True),
] + [row for row in TABLES["main"] if row[0].startswith(("rps", "p50", "p99", "many", "cpu_req", "ctx_req"))] + [
    ("rss_pairs_fresh", "RSS MiB, 48 idle pairs, fresh", "{:.1f}", False),
    ("rss_pairs", "RSS MiB, 48 idle pairs, after loads", "{:.1f}", False),
    ("cpu_tcp", "CPU s/GB, bulk rows", "{:.2f}", False),
] + [(f"redis_{test}{load}", f"redis {test.upper()} rps {label}", "{:.0f}", True)
     for load, label in (("1", "c1"), ("50", "c50"), ("50p16", "c50 -P 16"))
     for test in ("set", "get")]


def main():
    rows, samples_file, columns = TABLES[sys.argv[1]], sys.argv[2], sys.argv[3:]
    samples = {}
    with open(samples_file) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                samples.setdefault((parts[0], parts[1]), []).append(float(parts[2]))
    median = {key: statistics.median(values) for key, values in samples.items()}

    table = [["load"] + columns]
    for key, label, fmt, has_direct in rows:
        row = [label]
        direct = median.get(("direct", key))
        for column in columns:
            value = median.get((column, key))
            if value is None:
                row.append("-" if column == "direct" and not has_direct else "n/a")
            elif column == "direct" or not direct:
                row.append(fmt.format(value))
            else:
                row.append(f"{fmt.format(value)} ({value / direct:.2f}×)")
        table.append(row)

    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for n, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i])
                        for i, cell in enumerate(row)).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))


main()
