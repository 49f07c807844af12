#!/usr/bin/env python3
"""Prints the medians of run.sh's samples as one table, each cell beside its ratio to direct."""
import statistics
import sys

ROWS = [
    ("bulk", "bulk MB/s", "{:.0f}"),
    ("rps1", "rps c1", "{:.0f}"),
    ("rps16", "rps c16", "{:.0f}"),
    ("rps48", "rps c48", "{:.0f}"),
    ("p99_1", "p99 ms c1", "{:.3f}"),
    ("p99_16", "p99 ms c16", "{:.3f}"),
    ("p99_48", "p99 ms c48", "{:.3f}"),
]


def main():
    samples_file, columns = sys.argv[1], sys.argv[2:]
    samples = {}
    with open(samples_file) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                samples.setdefault((parts[0], parts[1]), []).append(float(parts[2]))
    median = {key: statistics.median(values) for key, values in samples.items()}

    table = [["load"] + columns]
    for key, label, fmt in ROWS:
        row = [label]
        direct = median.get(("direct", key))
        for column in columns:
            value = median.get((column, key))
            if value is None:
                row.append("n/a")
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
