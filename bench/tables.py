"""The samples of a run, their medians, and the tables that show them, each
cell beside its ratio to direct."""
import statistics

from forwarders import V6

# key, label, format, whether direct has the figure (memory and CPU are the
# forwarder's own, so there is nothing to divide by), and for a row of a
# column's twin the suffix of the twin's name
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
# Each row as IPv4 (the main table's), then as IPv6, divided by the IPv4 figure.
TABLES["ipv6"] = [row for key, label, fmt, has_direct in TABLES["main"] if key in ("bulk", "rps1", "rps48", "cpu")
                  for row in ((key, f"{label}, IPv4", fmt, has_direct),
                              (key, f"{label}, IPv6", fmt, has_direct, V6))]


class Samples:
    """Every figure of every repetition, by column and key."""

    def __init__(self):
        self.values = {}

    def add(self, column, key, value, digits=None):
        """digits rounds the figure as it is kept, before the median is taken."""
        value = float(value)
        self.values.setdefault((column, key), []).append(value if digits is None else round(value, digits))

    def median(self, column, key):
        values = self.values.get((column, key))
        return statistics.median(values) if values else None


def table(name, samples, columns):
    """The lines of table name over columns, the first column the labels."""
    rows = [["load"] + columns]
    for key, label, fmt, has_direct, *twin in TABLES[name]:
        row = [label]
        direct = samples.median("direct", key)
        for column in columns:
            value = samples.median(column + "".join(twin), key)
            base = samples.median(column, key) if twin else None if column == "direct" else direct
            if value is None:
                row.append("-" if column == "direct" and not has_direct else "n/a")
            elif not base:
                row.append(fmt.format(value))
            else:
                row.append(f"{fmt.format(value)} ({value / base:.2f}×)")
        rows.append(row)

    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = []
    for n, row in enumerate(rows):
        lines.append("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i])
                               for i, cell in enumerate(row)).rstrip())
        if n == 0:
            lines.append("  ".join("-" * w for w in widths))
    return lines
