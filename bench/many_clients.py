#!/usr/bin/env python3
"""Opens COUNT connections to 127.0.0.1:PORT, makes one exchange on each,
keeps them all open and idle, and prints what process PID (with its
descendants) holds then:

   many_clients.py PORT COUNT PID http|echo [WAIT]

   RSS_KIB DESCRIPTORS SECONDS

http sends one GET / HTTP/1.1 (keep-alive) and reads the reply's header
block and its Content-Length body; echo sends 4 bytes and reads them back.
SECONDS is the time from the first connect until every exchange is done.
Each step is bounded by WAIT seconds (default 60); prints nothing and
exits 1 when not every connection made its exchange in that time."""
import resource
import selectors
import socket
import sys
import time

from process_tree import descendants, descriptors, rss_kib

REQUEST = b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n"
PROBE = b"ping"


def reply_done(mode, data):
    if mode == "echo":
        return len(data) >= len(PROBE)
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return False
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    return len(body) >= length


def main():
    port, count, pid, mode = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    wait = float(sys.argv[5]) if len(sys.argv) > 5 else 60.0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
    selector = selectors.DefaultSelector()
    sockets = []
    pending = {}
    start = time.monotonic()
    deadline = start + wait
    opened = 0
    # A few hundred connects in flight at a time: the forwarder's accept
    # queue is not the thing measured.
    while (opened < count or pending) and time.monotonic() < deadline:
        while opened < count and len(pending) < 256:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            sockets.append(s)
            pending[s] = b""
            selector.register(s, selectors.EVENT_WRITE)
            opened += 1
        for key, events in selector.select(timeout=1):
            s = key.fileobj
            if events & selectors.EVENT_WRITE:
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    return 1
                s.send(REQUEST if mode == "http" else PROBE)
                selector.modify(s, selectors.EVENT_READ)
                continue
            chunk = s.recv(65536)
            if not chunk:
                return 1
            pending[s] += chunk
            if reply_done(mode, pending[s]):
                selector.unregister(s)
                del pending[s]
    if pending or opened < count:
        return 1
    seconds = time.monotonic() - start
    # The forwarder's pages settle once the last exchange is out.
    time.sleep(1)
    rss = sum(rss_kib(p) for p in descendants(pid))
    fds = sum(descriptors(p) for p in descendants(pid))
    print(rss, fds, f"{seconds:.2f}", flush=True)
    for s in sockets:
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
