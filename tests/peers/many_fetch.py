"""Many clients at once through one port: COUNT connections are opened and
held together, each then GETs PATH with keep-alive and checks the body
against the SHA-256 given, all on their own connection at the same time.

   many_fetch.py PORT COUNT PATH SHA256 [WAIT]

Prints "fetched COUNT" and exits 0 when every body came whole and right;
prints what went wrong and exits 1 otherwise (WAIT seconds at most, 120
by default)."""
import hashlib
import resource
import selectors
import socket
import sys
import time


def main():
    port, count, path, digest = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    wait = float(sys.argv[5]) if len(sys.argv) > 5 else 120.0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
    deadline = time.monotonic() + wait
    sockets = []
    # Every connection is open, and served by its own pair, before any asks.
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=max(1.0, deadline - time.monotonic()))
        sockets.append(s)
    request = f"GET {path} HTTP/1.1\r\nHost: many\r\n\r\n".encode()
    selector = selectors.DefaultSelector()
    got = {}
    for s in sockets:
        s.sendall(request)
        s.setblocking(False)
        got[s] = b""
        selector.register(s, selectors.EVENT_READ)
    done = 0
    while done < count and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=1):
            s = key.fileobj
            try:
                chunk = s.recv(1 << 20)
            except OSError as e:
                print(f"a client's connection failed: {e}")
                return 1
            if not chunk:
                print(f"a connection closed after {len(got[s])} bytes")
                return 1
            got[s] += chunk
            head, sep, body = got[s].partition(b"\r\n\r\n")
            if not sep:
                continue
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            if len(body) < length:
                continue
            if not head.startswith(b"HTTP/1.1 200") or hashlib.sha256(body[:length]).hexdigest() != digest:
                print(f"a body of {len(body)} bytes is not the file: {head[:40]!r}")
                return 1
            selector.unregister(s)
            done += 1
    if done < count:
        print(f"only {done} of {count} bodies within {wait:.0f} s")
        return 1
    print("fetched", done)
    for s in sockets:
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
