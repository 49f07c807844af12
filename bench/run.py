#!/usr/bin/env python3
"""Measures Zarnel side by side with direct loopback, socat, rinetd, HAProxy
(tcp and http mode) and nginx as a reverse proxy in one run, then Zarnel
through an HTTP CONNECT and a SOCKS5 proxy against curl using those proxies
itself, then Zarnel in TCP mode (Protocol=3) beside the same forwarders on
bulk transfers both ways, wrk and redis-benchmark, and prints medians with
ratios to direct. The peers must be installed (scripts/install-deps.sh bench).
  REPEAT=3 DURATION=5s ZARNEL_RELAY=/path/to/zarnel-relay bench/run.py
  QUICK=1 bench/run.py      one short repetition, a smoke run
  MICRO=0 bench/run.py      without the micro benchmarks at the end
  ZARNEL_BASE=/path/to/old/zarnel-relay bench/run.py
                            a zarnel-base column beside zarnel: before and after in one run
  TABLES="main" bench/run.py  only some of the tables (main, proxy, tcp, ipv6)
"""
import collections
import grp
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field, replace

import forwarders
import loads
import tables
from supervise import Supervisor, indented, say
from tcp_table import listening

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)

# setting: (default, default with QUICK=1)
SETTINGS = {
    "REPEAT": ("3", "1"),
    "DURATION": ("5s", "1s"),
    "BULK_MIB": ("256", "32"),
    "BULK_TCP_MIB": ("1024", "128"),
    "REDIS_N": ("10000", "2000"),
    "MICRO": ("1", "1"),
    "MICRO_MIN_TIME": ("0.2", "0.05"),
    "MANY_IDLE": ("10000", "10000"),
    "TABLES": ("main proxy tcp ipv6", "main proxy tcp ipv6"),
    "ZARNEL_BASE": ("", ""),
    "ZARNEL_RELAY": ("", ""),
}
NGINX_TEMP_MODULES = ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")


def setting(name):
    quick = os.environ.get("QUICK") == "1"
    return os.environ.get(name) or SETTINGS[name][quick]


def seconds(duration):
    """wrk's -d as whole seconds (5s, 5, 2m), 60 when it is none of those."""
    if duration.endswith("m"):
        return int(duration[:-1]) * 60 if duration[:-1].isdigit() else 60
    number = duration.removesuffix("s")
    return int(number) if number.isdigit() else 60


@dataclass
class Column:
    port: int  # where curl and wrk connect (nginx's own when curl uses the proxy itself)
    ports: dict  # route -> the port that reaches its origin through this column
    by: dict  # route -> the process that carries it
    via: list = field(default_factory=list)
    cannot: dict = field(default_factory=dict)
    host: str = "127.0.0.1"  # as in a URL
    loads: list = None  # the loads it takes, when not all


@dataclass
class Chunked:
    ok: bool = False
    by: str = ""
    size: str = ""
    why: str = "nginx was built with neither the addition nor the SSI module"


class Run:
    """A run's settings, scratch directory, processes, samples and notes; the loads read and add to it."""

    def __init__(self, work, relay):
        self.bench, self.work, self.relay = BENCH, work, relay
        self.base = setting("ZARNEL_BASE")
        self.repeat = int(setting("REPEAT"))
        self.duration = setting("DURATION")
        self.limit = seconds(self.duration) + 30
        self.bulk_mib = int(setting("BULK_MIB"))
        self.big_size = self.bulk_mib << 20
        self.bulk_tcp_mib = int(setting("BULK_TCP_MIB"))
        self.redis_n = int(setting("REDIS_N"))
        self.micro = f"{REPO}/build-bench/bench/zarnel_micro_bench"
        self.micro_min_time = setting("MICRO_MIN_TIME")
        # Two descriptors a pair in a forwarder, with room for its own, under its limit.
        self.many_idle = min(int(setting("MANY_IDLE")), (resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 1000) // 2)
        self.wanted = {"main"} | set(setting("TABLES").split())
        self.clock_tick = os.sysconf("SC_CLK_TCK")
        self.token = os.path.basename(work)
        self.notes = []
        self.sup = Supervisor(work, self.notes)
        self.samples, self.proxy_samples = tables.Samples(), tables.Samples()
        self.tcp_ticks, self.tcp_bytes = collections.defaultdict(int), collections.defaultdict(int)
        self.columns = {}
        self.chunked = Chunked()
        self.nginx_flags = loads.capture(["nginx", "-V"], merge=True)[1] if shutil.which("nginx") else ""
        self.nginx_port = free_port()
        self.bind6 = None  # the index of ::1 in the relay's bind list

    def table(self, name):
        return [c for c in forwarders.columns(name) if c in self.columns] if name in self.wanted else []


# The ports handed out: a run takes them all before its servers bind them.
GIVEN_PORTS = set()


def free_port(address="127.0.0.1"):
    """A port free on address that no server of this run has been given."""
    while True:
        with socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET) as s:
            s.bind((address, 0))
            port = s.getsockname()[1]
        if port not in GIVEN_PORTS:
            GIVEN_PORTS.add(port)
            return port


def build():
    """The relay in Release, built into build-bench/ with the micro benchmarks."""
    out = f"{REPO}/build-bench"
    configure = ["cmake", "-S", REPO, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DZARNEL_BUILD_TESTS=OFF", "-DZARNEL_BUILD_UI=OFF", "-DZARNEL_BUILD_BENCH=ON"]
    # Others edit the tree while this runs; a failed build is usually a half-saved file.
    for attempt in range(1, 6):
        if all(subprocess.run(step, stdout=subprocess.DEVNULL).returncode == 0
               for step in (configure, ["cmake", "--build", out, "-j"])):
            return f"{out}/app/relay/zarnel-relay"
        say(f"build attempt {attempt} failed; retrying in 20 s")
        time.sleep(20)
    say("could not build; pass a built binary as ZARNEL_RELAY=/path")
    sys.exit(1)


def write_files(run):
    """The small file carries a token of this run, so that a reply from someone
    else's server that grabbed the same port is not taken for ours."""
    www = f"{run.work}/www"
    os.mkdir(www)
    with open(f"{www}/small.txt", "w") as f:
        f.write(f"{'zarnel-bench ' + run.token:<99}\n")
    with open(f"{www}/big.bin", "wb") as f:
        zeros = bytes(1 << 20)
        for _ in range(run.bulk_mib):
            f.write(zeros)
    open(f"{www}/chunked-tail.txt", "w").close()
    return www


def chunked_location(run, www):
    """The chunked row: the big file again, but with no length known ahead, so
    that nginx sends it with Transfer-Encoding: chunked. The addition module
    (an empty file added after the body) or else SSI drops the length; with
    sendfile off the file is read through two 32 KiB output buffers, and each
    buffer goes out as one chunk."""
    if "--with-http_addition_module" in run.nginx_flags:
        run.chunked.by = "addition module"
        how = ["addition_types *;", "add_after_body /chunked-tail.txt;"]
    elif "--without-http_ssi_module" not in run.nginx_flags:
        run.chunked.by = "SSI"
        how = ["ssi on;", "ssi_types *;"]
    else:
        return ""
    body = [f"alias {www}/;", "gzip off;", "chunked_transfer_encoding on;", "sendfile off;",
            "output_buffers 2 32k;"] + how
    return "\n".join(["        location /chunked/ {"] + ["            " + line for line in body] + ["        }"])


def probe_chunked(run):
    """The chunked row is measured only once nginx is seen to send the file
    chunked: a Transfer-Encoding: chunked header, no Content-Length, and a
    chunk size in hex as the first line of the body (curl --raw keeps it)."""
    chunked = run.chunked
    if chunked.by:
        curl = subprocess.Popen(["curl", "-s", "--raw", "-i", "--max-time", "5",
                                 f"http://127.0.0.1:{run.nginx_port}/chunked/big.bin"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        head = curl.stdout.read(4096).replace(b"\0", b"").decode("latin-1")
        curl.kill()
        curl.wait()
        lines = head.split("\n")
        end = lines.index("\r") if "\r" in lines else len(lines)
        chunked.size = lines[end + 1].removesuffix("\r") if end + 1 < len(lines) else ""
        header = [line.lower() for line in lines[:end]]
        if ("transfer-encoding: chunked\r" in header and not any(h.startswith("content-length:") for h in header)
                and re.fullmatch("[0-9a-fA-F]+", chunked.size)):
            chunked.ok = True
            say(f"nginx sends /chunked/big.bin chunked ({chunked.by}), first chunk {int(chunked.size, 16)} bytes")
        else:
            chunked.why = "\n".join([f"nginx did not send /chunked/big.bin chunked (with the {chunked.by});"
                                     " its reply began:"] + indented("\n".join(lines[:end + 1]).replace("\r", "")))
    if not chunked.ok:
        say(f"the chunked row is n/a: {chunked.why}")
        run.notes.append(f"the chunked row is n/a: {chunked.why}")


def temp_paths(run, work):
    """The temporary paths of the nginx modules built in, under work."""
    return "\n".join(f"    {m}_temp_path {work}/{m};" for m in NGINX_TEMP_MODULES
                     if f"--without-http_{m}_module" not in run.nginx_flags)


def has_loopback6():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def bind_index(relay, address):
    """The index of the item for address in the relay's bind list
    ("N  item" lines), or None when the list has no such item."""
    _, out, _ = loads.capture([relay, "--addresses"])
    items = (re.fullmatch(r"(\d+)\s+(\S+)(\s.*)?", line.strip()) for line in out.splitlines())
    return next((int(m[1]) for m in items if m and m[2] == address), None)


def skip(run, text):
    say(text)
    run.notes.append(text)


def plan_ipv6(run):
    """The IPv6 table's twins that can run here, with direct's own twin
    (nginx's [::1] port) added to the columns: none without ::1, and no
    relay where its bind list has no ::1 item."""
    if "ipv6" not in run.wanted:
        return []
    if not has_loopback6():
        skip(run, "this machine has no ::1: the IPv6 table is left out")
        run.wanted.discard("ipv6")
        return []
    port = free_port("::1")
    direct = run.columns["direct"]
    run.columns["direct" + forwarders.V6] = replace(direct, port=port, ports={**direct.ports, "http": port},
                                                   host="[::1]", loads=loads.IPV6_LOADS)
    run.bind6 = bind_index(run.relay, "::1")
    twins = forwarders.ipv6_twins()
    if run.bind6 is None:
        skip(run, f"the bind list of {run.relay} (--addresses) has no ::1 item: zarnel's IPv6 cells are n/a")
        twins = [s for s in twins if not s.bind_list]
    return twins


def plan(run):
    """A column for every server the wanted tables need, and their processes
    in the order they start: (server, process name, route, column)."""
    tcp = "tcp" in run.wanted
    origin_ports = {"http": run.nginx_port, "bulk": free_port(), "redis": free_port()}
    run.columns["direct"] = Column(run.nginx_port, origin_ports,
                                   {route: s.name for route, s in forwarders.ORIGINS.items()})
    procs = [(s, s.name, route, "direct") for route, s in forwarders.ORIGINS.items() if route == "http" or tcp]
    servers = [s for s in forwarders.FORWARDERS
               if run.wanted & set(s.tables) and not (s.needs and not setting(s.needs))]
    for s in servers + plan_ipv6(run):
        family = forwarders.FAMILIES[s.family]
        ports = {route: free_port(family["ADDRESS"]) for route in s.routes()}
        by = {route: f"{s.name}.{route}" if s.per_route and route != "http" else s.name for route in ports}
        via = s.via.format(PORT=ports["http"]).split()
        run.columns[s.name] = Column(run.nginx_port if via else ports["http"], ports, by, via, s.cannot,
                                     family["HOST"], loads.IPV6_LOADS if s.family == 6 else None)
        procs += [(s, by[route], route, s.name) for route in (ports if s.per_route and tcp else ["http"])]
    return procs


def answers(run, column, seconds):
    """Whether the small file of this run comes back through column."""
    return loads.curl_to(run, column, "--max-time", str(seconds), loads.url(run, column, "/small.txt")).startswith(
        f"zarnel-bench {run.token}")


def start(run, s, name, route, column):
    """Starts one process of server s, its configuration filled in first."""
    if s.through and s.through not in run.sup.alive:
        say(f"{name} not started: {s.through} does not run; its column is n/a")
        return
    work = f"{run.work}/{name}"
    os.mkdir(work)
    if s.open_dir:
        os.chmod(run.work, 0o755)
        os.chmod(work, 0o777)
    ports = run.columns[column].ports
    origins = run.columns["direct" + (forwarders.V6 if s.family == 6 else "")].ports
    values = s.values({
        **run.keys, **forwarders.FAMILIES[s.family], "BIND": f"BindAddress={run.bind6}" if s.family == 6 else "",
        "WORK": work, "CONF": f"{work}/{s.conf.removesuffix('.in')}", "TEMP_PATHS": temp_paths(run, work),
        "ORIGIN": origins["http"],
        "PORT": ports[route], "DEST": origins[route], "BULK": ports.get("bulk", ""), "REDIS": ports.get("redis", ""),
        "BULK_DEST": origins["bulk"], "REDIS_DEST": origins["redis"],
        "PROXY_PORT": run.columns[s.through].ports["http"] if s.through else ""})
    if s.conf:
        with open(f"{BENCH}/{s.conf}") as template, open(values["CONF"], "w") as conf:
            conf.write(forwarders.fill(template.read(), values))
    argv = [arg.format_map(values) for arg in s.argv]
    by_http = route == "http" and s.ready == "http"
    if by_http:
        started = run.sup.start(name, argv, lambda: answers(run, column, 2), 50)
    else:
        started = run.sup.start(name, argv, lambda: listening(values["PORT"]), 100)
    via = run.columns[column].via
    if not started:
        say(f"{name} did not start; its {'column is' if by_http else 'cells are'} n/a. Its output:")
        print("\n".join(indented(run.sup.output(name))), file=sys.stderr)
    elif by_http and via:
        say(f"{name} ready: curl {' '.join(via)} (pid {run.sup.pid(name)})")
    else:
        say(f"{name} listening on {values['HOST']}:{values['PORT']} (pid {run.sup.pid(name)})")
        if route == "http" and not by_http and not answers(run, column, 3):
            say(f"{name} relayed no request to nginx within 3 s; its cells are n/a where it relays nothing")


def start_all(run):
    www = write_files(run)
    location = chunked_location(run, www)
    # Run as root, nginx would hand its workers to nobody, who cannot enter
    # the scratch directory for the temporary files.
    user = f"user {pwd.getpwuid(os.getuid()).pw_name} {grp.getgrgid(os.getgid()).gr_name};" if os.getuid() == 0 else ""
    nginx, *others = plan(run)
    direct6 = run.columns.get("direct" + forwarders.V6)
    run.keys = {"BENCH": BENCH, "RELAY": run.relay, "BASE": run.base, "MAX_CLIENTS": run.many_idle + 64,
                "WWW": www, "CHUNKED": location, "USER": user,
                "LISTEN6": f"        listen [::1]:{direct6.port} backlog=1024;" if direct6 else ""}
    start(run, *nginx)
    if "direct" not in run.sup.alive:
        say("nginx is needed for every column")
        sys.exit(1)
    probe_chunked(run)
    for proc in others:
        start(run, *proc)


def measure(run):
    main_columns = run.table("main")
    proxy_columns, tcp_columns = run.table("proxy"), run.table("tcp")
    # The TCP table's own columns; its other columns are the main table's forwarders.
    tcp_only = [c for c in tcp_columns if c not in main_columns]
    # Each IPv6 twin runs right after its column, in the loads it takes.
    rotation = [c for name in main_columns for c in (name, name + forwarders.V6) if c in run.columns]
    # Memory once before any load, and again in every repetition after the
    # loads before it: what a long-running forwarder keeps shows as the difference.
    say("memory before the loads")
    loads.interleave(run, 1, [(loads.memory, "rss_fresh")], main_columns)
    if tcp_columns:
        loads.interleave(run, 1, [(loads.memory_pairs, "rss_pairs_fresh")], tcp_columns)
    for rep in range(1, run.repeat + 1):
        say(f"repetition {rep} of {run.repeat}")
        loads.interleave(run, rep, [(loads.bulk,), (loads.chunked,)], rotation)
        loads.interleave(run, rep, loads.WRK_LOADS, rotation + tcp_only)
        loads.interleave(run, rep, [(loads.memory,)], main_columns)
        if proxy_columns:
            loads.interleave(run, rep, loads.PROXY_LOADS, proxy_columns)
        if tcp_columns:
            loads.interleave(run, rep, loads.TCP_LOADS, tcp_columns)
            loads.tcp_cpu(run)
    for name in list(run.sup.started):
        run.sup.check(name)


def report(run):
    """The tables with what they show above each; the micro benchmarks and the notes after them."""
    nginx = subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip().rsplit("/", 1)[-1]
    chunk = f"{int(run.chunked.size, 16)} bytes a chunk" if run.chunked.ok else ""
    uname = os.uname()
    out = ["", f"Zarnel {run.relay}" + (f"; zarnel-base {run.base}" if run.base else ""),
           f"{len(os.sched_getaffinity(0))} CPUs, {uname.sysname} {uname.release}, repetitions: {run.repeat},"
           f" wrk runs of {run.duration}, bulk file {run.bulk_mib} MiB, loopback through nginx {nginx}",
           f"Medians; in brackets each figure divided by direct. Zarnel runs with MaxClients={run.many_idle + 64}"
           " (zarnel-base, if",
           f"older than MaxClients, admits at most 50). \"many idle\" is {run.many_idle} clients each after one GET,"
           " then idle",
           "(socat, which forks a process per connection, is left out of it).",
           "haproxy-http is HAProxy in mode http with http-reuse always; nginx-proxy is nginx (4 workers, default"
           " buffering)",
           "with an upstream keepalive 32. chunked is the bulk file sent by nginx with Transfer-Encoding: chunked",
           f"({run.chunked.by or 'no module for it'}, {chunk}). p50 and p99 are wrk's latency percentiles;",
           "for them a ratio above 1 is slower than direct.",
           f"RSS is the forwarder's (with its children) holding {loads.IDLE_CLIENTS} idle clients; CPU is its"
           " user+system time per GB",
           "of the bulk (and chunked) download.", ""]
    out += tables.table("main", run.samples, run.table("main"))
    if run.table("proxy"):
        out += ["", "Through proxies: curl using tinyproxy (CONNECT) or dante (SOCKS5) itself, against curl to Zarnel",
                "relaying through the same proxy. rps c16 is 16 curls each repeating requests on one connection",
                "(curl-bound; not comparable with the wrk rows above).", ""]
        out += tables.table("proxy", run.proxy_samples, run.table("proxy"))
    if run.table("tcp"):
        n = lambda clients, pipeline: loads.redis_requests(run, clients, pipeline)
        out += ["", "TCP mode: Zarnel with Protocol=3 (zarnel-tcp) and HAProxy with option splice-auto (haproxy-splice,"
                " default",
                f"threads) beside the forwarders above. Bulk is bulk_tcp.py moving {run.bulk_tcp_mib} MiB (both: each"
                " way at once, MB/s",
                "of the two together); CPU is the forwarder's user+system time per GB over the three bulk rows. The"
                " wrk rows run",
                "in the main table's rotation (the figures of its columns are those above); RSS is with"
                f" {loads.IDLE_CLIENTS} idle clients,",
                f"each relayed to nginx. redis-benchmark -t set,get, -n {n(1, 1)} at c1, {n(50, 1)} at c50,"
                f" {n(50, 16)} with -P 16;",
                "The many-idle rows of the main table's columns are those above.", ""]
        out += tables.table("tcp", run.samples, run.table("tcp"))
    if run.table("ipv6"):
        out += ["", "IPv6 loopback: nginx listening on [::1] too, each forwarder again on ::1 relaying to it, the"
                " clients to",
                "http://[::1]:port/, in the same rotation as the IPv4 columns. The IPv4 rows are the main table's;"
                " an IPv6",
                "row's ratio in brackets is its figure divided by the same column's IPv4 figure (v6/v4).", ""]
        out += tables.table("ipv6", run.samples, run.table("ipv6"))
    if setting("MICRO") == "1":
        out += [""] + loads.micro(run)
    if run.notes:
        out += ["", "Notes:"] + ["  " + line for note in run.notes for line in note.split("\n")]
    print("\n".join(out), flush=True)


def main():
    # Every forwarder may open as many descriptors as the system lets it.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    relay = setting("ZARNEL_RELAY") or build()
    if not os.access(relay, os.X_OK):
        say(f"no executable at {relay}")
        return 1
    run = Run(tempfile.mkdtemp(prefix="zarnel-bench."), relay)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        start_all(run)
        measure(run)
        report(run)
    except KeyboardInterrupt:
        return 130
    finally:
        run.sup.stop_all()
        shutil.rmtree(run.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
