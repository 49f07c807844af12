"""The loads of a run. Each is a function (run, column, repetition, its own
arguments...) that measures one column and adds to run.samples (or
run.proxy_samples) or, where it gets no figure, to run.notes; interleave
runs a list of them round-robin across the columns."""
import collections
import os
import re
import subprocess
import time

from process_tree import children, context_switches, cpu_ticks
from supervise import indented
from tcp_table import active_opens, held_to

IDLE_CLIENTS = 48
CURLS = 16


def capture(argv, merge=False):
    """(status, stdout, stderr) of argv, stderr in stdout with merge."""
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merge else subprocess.PIPE)
    decode = lambda b: (b or b"").decode(errors="replace")
    return done.returncode, decode(done.stdout), decode(done.stderr)


def curl_to(run, name, *args):
    """curl's output with what reaches nginx through column name."""
    return capture(["curl", "-s", *run.columns[name].via, *args])[1]


def url(run, name, path):
    column = run.columns[name]
    return f"http://{column.host}:{column.port}{path}"


def process(run, name):
    """The process that carries column name's requests ("direct", nginx, for direct and its IPv6 twin)."""
    return run.columns[name].by["http"]


def oneline(text):
    return "; ".join(text.rstrip("\n").split("\n"))


def until(condition, tries, pause=0.1):
    for _ in range(tries):
        if condition():
            return True
        time.sleep(pause)
    return False


def wait_closed(port):
    """Until the connections to port of the loads before are closed (at most
    5 s): a forwarder that admits a bounded number of clients, as Zarnel its
    MaxClients, counts a pair until it has closed both of its sockets."""
    return until(lambda: held_to(port) == 0, 50)


def download(run, name, rep, samples, path, key, cpu_key, what):
    """The big file from path: its MB/s as key and, in the main table, the
    forwarder's CPU per GB as cpu_key."""
    pid = run.sup.pid(process(run, name))
    before = cpu_ticks(pid)
    out = curl_to(run, name, "--max-time", "120", "-o", "/dev/null",
                  "-w", "%{speed_download} %{size_download} %{http_code}", url(run, name, path)).split()
    speed, size, code = (out + ["", "", ""])[:3]
    if code != "200" or size != str(run.big_size):
        run.notes.append(f"{name}, repetition {rep}: {what} got {size or 0} of {run.big_size} bytes"
                         f" (HTTP {code or 'none'})")
        return
    samples.add(name, key, float(speed) / 1e6, 3)
    if process(run, name) != "direct" and samples is run.samples:
        # Let the connection's last packets and a forked child's exit be counted.
        time.sleep(0.3)
        seconds = (cpu_ticks(pid) - before) / run.clock_tick
        samples.add(name, cpu_key, seconds / (run.big_size / 1e9), 4)


def bulk(run, name, rep, proxy=False):
    download(run, name, rep, run.proxy_samples if proxy else run.samples, "/big.bin", "bulk", "cpu",
             "bulk download")


def chunked(run, name, rep):
    """The same bytes sent chunked (curl counts the body without the chunk framing)."""
    if run.chunked.ok:
        download(run, name, rep, run.samples, "/chunked/big.bin", "chunked", "cpu_chunked", "chunked download")


def to_ms(value):
    """wrk prints 12.34us, 1.20ms, 2.00s or 1.00m."""
    number, unit = re.match(r"([0-9.]*)(\D*)", value).groups()
    scale = {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}.get(unit, 1)
    return float(number or 0) * scale


def first_field(out, line_pattern, field):
    for line in out.splitlines():
        if re.search(line_pattern, line):
            return line.split()[field]
    return ""


def wrk(run, name, rep, threads, conns, key, *args):
    """wrk for the small file: requests/s and the p50 and p99 latencies as
    KEY, and at 48 connections the forwarder's CPU time and context switches
    per request."""
    pid = None if process(run, name) == "direct" else run.sup.pid(name)
    opens_before = active_opens()
    if pid:
        ticks_before, switches_before = cpu_ticks(pid), context_switches(pid)
    _, out, _ = capture(["timeout", "-k", "5", str(run.limit), "wrk", f"-t{threads}", f"-c{conns}",
                         f"-d{run.duration}", "--latency", *args, url(run, name, "/small.txt")], merge=True)
    if pid:
        ticks, switches = cpu_ticks(pid) - ticks_before, context_switches(pid) - switches_before
    opens = active_opens() - opens_before
    rps = first_field(out, r"^Requests/sec:", 1)
    p50 = first_field(out, r"^\s*50%\s", 1)
    p99 = first_field(out, r"^\s*99%\s", 1)
    requests = first_field(out, r"requests in", 0)
    load = f"wrk -t{threads} -c{conns} {' '.join(args)}"
    errors = "".join(re.sub(" +", " ", line) + ";" for line in out.splitlines()
                     if re.search("Socket errors|Non-2xx", line))
    if errors:
        run.notes.append(f"{name}, repetition {rep}, {load}: {errors}")
    # The counter is the whole host's, so it can only show too few connections.
    if key.startswith("new") and requests and opens < int(requests) * 9 // 10:
        run.notes.append(f"{name}, repetition {rep}: {requests} requests but only {opens} connections opened")
    if rps and p50 and p99 and requests not in ("", "0"):
        run.samples.add(name, f"rps{key}", rps)
        run.samples.add(name, f"p50_{key}", to_ms(p50), 4)
        run.samples.add(name, f"p99_{key}", to_ms(p99), 4)
        if key == "48" and pid:
            run.samples.add(name, "cpu_req48", ticks / run.clock_tick / int(requests) * 1e6, 2)
            run.samples.add(name, "ctx_req48", switches / int(requests), 4)
    elif requests == "0":
        run.notes.append(f"{name}, repetition {rep}, {load}: no request answered")
    else:
        run.notes.append(f"{name}, repetition {rep}, {load} gave no figures:")
        run.notes += indented(out)


def keepalive(run, name, rep, threads, conns):
    wrk(run, name, rep, threads, conns, str(conns))


def newconn(run, name, rep, threads, conns):
    """nginx answers "Connection: close" in kind and closes, and wrk then reconnects."""
    wrk(run, name, rep, threads, conns, f"new{conns}", "-H", "Connection: close")


def many(run, name, rep):
    """MANY_IDLE clients, each after one request, then idle: the forwarder's
    RSS, its descriptors and the time to open them all."""
    if name == "direct" or "many" in run.columns[name].cannot:
        return
    rc, out, err = capture(["timeout", "-k", "5", "120", "python3", f"{run.bench}/many_clients.py",
                            str(run.columns[name].port), str(run.many_idle), str(run.sup.pid(name)), "http", "90"])
    run.notes += err.splitlines()
    if rc == 0 and out.strip():
        rss, fds, secs = out.split()
        run.samples.add(name, "many_rss", int(rss) / 1024, 2)
        run.samples.add(name, "many_fds", fds)
        run.samples.add(name, "many_s", secs)
    else:
        run.notes.append(f"{name}, repetition {rep}: {run.many_idle} clients idle after a request could not be held")
    if not wait_closed(run.nginx_port):
        run.notes.append(f"{name}, repetition {rep}: connections to nginx still open 5 s after the many idle clients")


def idle_rss(run, name, seconds, dest=()):
    """(KiB, stderr) of idle_clients.py holding IDLE_CLIENTS clients of name (relayed to dest)."""
    rc, out, err = capture(["timeout", "-k", "5", str(seconds), "python3", f"{run.bench}/idle_clients.py",
                            str(run.columns[name].port), str(IDLE_CLIENTS), str(run.sup.pid(name)), "1",
                            *map(str, dest)])
    return (int(out) if rc == 0 and out.strip() else None), err


def memory(run, name, rep, key="rss"):
    if name == "direct":
        return
    kib, err = idle_rss(run, name, 30)
    run.notes += err.splitlines()
    if kib is None:
        run.notes.append(f"{name}, repetition {rep}: {IDLE_CLIENTS} idle clients could not be held")
    else:
        run.samples.add(name, key, kib / 1024, 2)


def memory_pairs(run, name, rep, key="rss_pairs"):
    """The TCP table's memory: the clients are held only once each is relayed."""
    if name == "direct":
        return
    kib, err = idle_rss(run, name, 40, (run.nginx_port,))
    if kib is None:
        run.notes.append(f"{name}, repetition {rep}: {IDLE_CLIENTS} idle pairs could not be held: {oneline(err)}")
    else:
        run.samples.add(name, key, kib / 1024, 2)


def curl_rps(run, name, rep):
    """Keep-alive requests through the proxies, by curl for every column (wrk
    speaks no proxy protocol): CURLS curls, each fetching the small file over
    and over on its one connection until the time is up."""
    outs = [f"{run.work}/crps.{i}" for i in range(CURLS)]
    start = time.monotonic()
    for out in outs:
        # Each transfer's code goes to the unbuffered stderr, so none is lost at the kill.
        with open(out, "wb") as codes:
            run.sup.loads.append(subprocess.Popen(
                ["timeout", "-k", "2", run.duration, "curl", "-s", *run.columns[name].via, "-o", "/dev/null",
                 "-w", "%{stderr}%{http_code}\n", url(run, name, "/small.txt?[1-100000000]")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=codes))
    for proc in run.sup.loads:
        proc.wait()
    end = time.monotonic()
    run.sup.loads.clear()
    # Unbuffered, a code may be cut by the kill: only whole lines count.
    codes = collections.Counter()
    for out in outs:
        with open(out, errors="replace") as f:
            codes.update(f.read().split("\n")[:-1])
        os.remove(out)
    count = codes.pop("200", 0)
    if codes:
        other = " ".join(f'{n}x"{code}"' for code, n in codes.items())
        run.notes.append(f"{name}, repetition {rep}: curl rps c{CURLS}, codes other than 200: {other}")
    run.proxy_samples.add(name, f"crps{CURLS}", count / (end - start), 1)


def bulk_tcp(run, name, rep, mode):
    """bulk_tcp.py through name's bulk route: MB/s, and the ticks and bytes
    of the forwarder that the repetition's CPU per GB is taken from."""
    by = run.columns[name].by["bulk"]
    if not (run.sup.check("bulk-server") and run.sup.check(by)):
        return
    pid = run.sup.pid(by)
    running = len(children(pid))
    before = cpu_ticks(pid)
    rc, out, err = capture(["timeout", "-k", "5", "120", "python3", f"{run.bench}/bulk_tcp.py", "run",
                            str(run.columns[name].ports["bulk"]), mode, str(run.bulk_tcp_mib)])
    if rc != 0 or not out.strip():
        if rc == 124:
            err += f"bulk {mode}: not done within 120 s\n"
        run.notes.append(f"{name}, repetition {rep}: {oneline(err)}")
        return
    speed, moved = out.split()
    run.samples.add(name, f"tcp_{mode}", speed)
    if name == "direct":
        return
    # A forking forwarder's child for the closed connection is reaped, its time counted.
    until(lambda: len(children(pid)) <= running, 100)
    run.tcp_ticks[name] += cpu_ticks(pid) - before
    run.tcp_bytes[name] += int(moved)


def tcp_cpu(run):
    """CPU per GB over the bulk transfers of the repetition just run."""
    for name, moved in run.tcp_bytes.items():
        run.samples.add(name, "cpu_tcp", run.tcp_ticks[name] / run.clock_tick / (moved / 1e9), 4)
    run.tcp_ticks.clear()
    run.tcp_bytes.clear()


def redis_requests(run, clients, pipeline):
    """More for the faster loads, so that none is over in a few milliseconds."""
    return run.redis_n if clients == 1 else run.redis_n * 5 * pipeline


def redis_bench(run, name, rep, clients, pipeline=1):
    """redis-benchmark has no time-out of its own and waits for ever on a
    route that relays nothing, so the route is asked for one PING first. SET
    and GET run one after the other, each once the clients of the one before
    are gone."""
    by, port = run.columns[name].by["redis"], run.columns[name].ports["redis"]
    key = f"{clients}" + (f"p{pipeline}" if pipeline != 1 else "")
    if not (run.sup.check("redis-server") and run.sup.check(by)):
        return
    _, pong, _ = capture(["timeout", "-k", "2", "5", "redis-cli", "-h", "127.0.0.1", "-p", str(port), "ping"],
                         merge=True)
    if pong.rstrip("\n") != "PONG":
        run.notes.append(f"{name}, repetition {rep}, redis c{key}: redis-cli ping through port {port}"
                         " got no PONG within 5 s")
        return
    for test in ("set", "get"):
        if not wait_closed(run.columns["direct"].ports["redis"]):
            run.notes.append(f"{name}, repetition {rep}, redis c{key} {test}: connections to redis still open after 5 s")
        rc, out, _ = capture(["timeout", "-k", "5", "120", "redis-benchmark", "-h", "127.0.0.1", "-p", str(port),
                              "-t", test, "-n", str(redis_requests(run, clients, pipeline)), "-c", str(clients),
                              "-P", str(pipeline), "-q", "--csv"], merge=True)
        rps = [f[3] for f in (line.split('"') for line in out.splitlines()) if len(f) > 3 and f[1] == test.upper()]
        if rc == 0 and rps:
            run.samples.add(name, f"redis_{test}{key}", rps[0])
        else:
            run.notes.append(f"{name}, repetition {rep}, redis-benchmark -t {test} -c {clients} -P {pipeline}:"
                             f" status {rc}; its output:")
            run.notes += indented(out)


def interleave(run, rep, loads, columns):
    """Each load across all columns in turn; the starting column moves each
    repetition so that none always runs first. A column that takes only some
    loads is left out of the others."""
    for load, *args in loads:
        takers = [c for c in columns if run.columns[c].loads is None or (load, *args) in run.columns[c].loads]
        for i in range(len(takers)):
            name = takers[(i + rep - 1) % len(takers)]
            if run.sup.check(process(run, name)):
                load(run, name, rep, *args)


# The wrk loads run across the TCP table's own columns too, in the same
# rotation; bulk and memory as before across the main table's alone.
WRK_LOADS = [(keepalive, 1, 1), (keepalive, 4, 16), (keepalive, 4, 48), (keepalive, 4, 256), (keepalive, 8, 1000),
             (newconn, 4, 16), (newconn, 4, 64), (many,)]
TCP_LOADS = [(bulk_tcp, "down"), (bulk_tcp, "up"), (bulk_tcp, "both"), (redis_bench, 1), (redis_bench, 50),
             (redis_bench, 50, 16), (memory_pairs,)]
PROXY_LOADS = [(bulk, True), (curl_rps,)]
# The IPv6 twins take these of the main table's loads.
IPV6_LOADS = [(bulk,), (keepalive, 1, 1), (keepalive, 4, 48)]


def micro(run):
    """The micro benchmarks' context (stderr) and table (stdout), in that order."""
    if not os.access(run.micro, os.X_OK):
        return [f"Micro benchmarks: no executable at {run.micro}"]
    _, out, err = capture([run.micro, f"--benchmark_min_time={run.micro_min_time}"])
    return ([f"Micro benchmarks ({run.micro})"] + [line for line in err.splitlines()
                                                     if not line.startswith("***WARNING")] + out.splitlines())
