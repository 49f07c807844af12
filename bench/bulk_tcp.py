#!/usr/bin/env python3
"""A bulk source and sink for the TCP rows of the benchmark (loads.py).

   bulk_tcp.py serve PORT                 serves on 127.0.0.1:PORT until killed
   bulk_tcp.py run PORT down|up|both MIB  one transfer through 127.0.0.1:PORT;
                                          prints MB/s and the bytes moved

The client sends "MODE BYTES" in a header of HEADER bytes. The server then
sends BYTES (down, both) and takes BYTES (up, both) at once, and answers "ok"
once both are done, so the client's clock stops only when every byte has
arrived where it goes, not while some still sit in a forwarder's buffers. The
bytes are sent from a memfd with sendfile and taken into a pipe to /dev/null
with splice, so that neither end copies them through Python. The client exits
1, printing nothing on stdout, when a transfer is short or stalls for 5 s."""
import fcntl
import os
import select
import socket
import sys
import threading
import time

CHUNK = 1 << 20
ACK = b"ok\n"
HEADER = 32
F_SETPIPE_SZ = 1031


class Stalled(OSError):
    pass


def wait(sock, event, idle):
    poller = select.poll()
    poller.register(sock, event)
    if not poller.poll(idle * 1000):
        raise Stalled(f"no progress for {idle:g} s")


def send_zeros(sock, count, idle):
    zeros = os.memfd_create("zeros")
    try:
        os.ftruncate(zeros, CHUNK)
        while count > 0:
            wait(sock, select.POLLOUT, idle)
            try:
                count -= os.sendfile(sock.fileno(), zeros, 0, min(count, CHUNK))
            except BlockingIOError:
                pass
    finally:
        os.close(zeros)


def take(sock, count, idle):
    """Takes count bytes into /dev/null; returns how many came before the peer closed."""
    r, w = os.pipe()
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        try:
            fcntl.fcntl(w, F_SETPIPE_SZ, CHUNK)
        except OSError:
            pass
        got = 0
        while got < count:
            wait(sock, select.POLLIN, idle)
            try:
                n = os.splice(sock.fileno(), w, min(count - got, CHUNK))
            except BlockingIOError:
                continue
            if n == 0:
                break
            got += n
            while n > 0:
                n -= os.splice(r, null, n)
        return got
    finally:
        for fd in (r, w, null):
            os.close(fd)


def read_exactly(sock, size, idle):
    """Fewer bytes when the peer closes first."""
    data = b""
    while len(data) < size:
        wait(sock, select.POLLIN, idle)
        try:
            part = sock.recv(size - len(data))
        except BlockingIOError:
            continue
        if not part:
            break
        data += part
    return data


def send_all(sock, data, idle):
    while data:
        wait(sock, select.POLLOUT, idle)
        try:
            data = data[sock.send(data):]
        except BlockingIOError:
            pass


class Side(threading.Thread):
    """Runs one direction beside the caller's; error holds what stopped it."""

    def __init__(self, work, *args):
        super().__init__(daemon=True)
        self.work, self.args, self.error = work, args, None
        self.start()

    def run(self):
        try:
            self.work(*self.args)
        except OSError as e:
            self.error = e


def serve_one(conn, idle=30):
    with conn:
        conn.setblocking(False)
        try:
            words = read_exactly(conn, HEADER, idle).decode(errors="replace").split()
            if len(words) != 2 or words[0] not in ("down", "up", "both"):
                return
            mode, count = words[0], int(words[1])
            sender = Side(send_zeros, conn, count, idle) if mode != "up" else None
            got = take(conn, count, idle) if mode != "down" else count
            if sender:
                sender.join()
                if sender.error:
                    return
            if got == count:
                send_all(conn, ACK, idle)
        except (OSError, ValueError):
            pass


def serve(port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(128)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_one, args=(conn,), daemon=True).start()


def run(port, mode, mib, idle=5):
    count = mib << 20
    start = time.monotonic()
    sender = None
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=idle)
        with sock:
            sock.setblocking(False)
            send_all(sock, f"{mode} {count}".encode().ljust(HEADER), idle)
            sender = Side(send_zeros, sock, count, idle) if mode != "down" else None
            got = take(sock, count, idle) if mode != "up" else count
            ack = read_exactly(sock, len(ACK), idle) if got == count else b""
            if sender:
                sender.join()
    except OSError as e:
        print(f"bulk {mode}: {e}", file=sys.stderr)
        return 1
    elapsed = time.monotonic() - start
    if sender and sender.error:
        print(f"bulk {mode}: sending: {sender.error}", file=sys.stderr)
        return 1
    if got != count or ack != ACK:
        print(f"bulk {mode}: got {got} of {count} bytes, then {ack!r}", file=sys.stderr)
        return 1
    moved = 2 * count if mode == "both" else count
    print(f"{moved / elapsed / 1e6:.3f} {moved}")
    return 0


def main():
    if sys.argv[1] == "serve":
        serve(int(sys.argv[2]))
        return 0
    return run(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))


sys.exit(main())
