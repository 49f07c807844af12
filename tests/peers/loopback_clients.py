#!/usr/bin/env python3
"""Peers for the relay's own records: an echo server and clients whose local
ports are printed, so that a test can find each one's line.

  loopback_clients.py echo PORT
      echoes every connection on 127.0.0.1:PORT until its client closes.
  loopback_clients.py reset PORT
      resets every connection on 127.0.0.1:PORT once its first byte came.
  loopback_clients.py once PORT [SOURCE]
      sends "hello", reads it back, closes; prints "closed LOCALPORT".
  loopback_clients.py hold PORT [COUNT [SOURCE]]
      opens COUNT connections (1 unless given), on each sends "ping" and reads it back,
      printing "open LOCALPORT" each and then "ready"; then holds them until
      it is killed.
  loopback_clients.py many PORT COUNT [SOURCE]
      connects and at once closes COUNT times, one after the other.
  loopback_clients.py refused PORT [SOURCE]
      connects and waits until the other side closes without a byte;
      prints "closed LOCALPORT" (exit 0), or "open LOCALPORT" after 10 s
      (exit 1).
  loopback_clients.py sends PORT [SOURCE]
      the same after sending "hello".

SOURCE is the client's own address (127.0.0.1 unless given).
"""
import signal
import socket
import struct
import sys
import threading

TIMEOUT = 10


# The local port is chosen at connect, where a port that another connection
# (or one in TIME_WAIT) holds towards another peer may be shared: bound
# before, thousands of short clients beside other tests run out of ports.
IP_BIND_ADDRESS_NO_PORT = getattr(socket, "IP_BIND_ADDRESS_NO_PORT", 24)


def connect(port, source):
    s = socket.socket()
    s.settimeout(TIMEOUT)
    s.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s, s.getsockname()[1]


def exchange(s, data):
    s.sendall(data)
    got = b""
    while len(got) < len(data):
        chunk = s.recv(len(data) - len(got))
        if not chunk:
            raise ConnectionError("closed before the echo")
        got += chunk
    if got != data:
        raise ConnectionError("echo differs: %r" % got)


def listen(port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(128)
    return server


def reset(port):
    server = listen(port)
    while True:
        conn, _ = server.accept()
        conn.recv(1)
        # A zero linger time: close sends RST instead of FIN.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()


def echo(port):
    server = listen(port)

    def serve(conn):
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode in ("echo", "reset"):
        echo(port) if mode == "echo" else reset(port)
        return 0
    if mode == "hold":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 1
        source = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
        held = []
        for _ in range(count):
            s, local = connect(port, source)
            exchange(s, b"ping")
            held.append(s)
            print("open", local, flush=True)
        print("ready", flush=True)
        signal.pause()
        return 0
    if mode == "many":
        source = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
        for _ in range(int(sys.argv[3])):
            connect(port, source)[0].close()
        return 0
    source = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    s, local = connect(port, source)
    if mode == "once":
        exchange(s, b"hello")
        s.close()
        print("closed", local, flush=True)
        return 0
    if mode == "sends":
        s.sendall(b"hello")
    try:
        closed = s.recv(1) == b""
    except ConnectionResetError:
        closed = True
    except socket.timeout:
        closed = False
    print("closed" if closed else "open", local, flush=True)
    return 0 if closed else 1


if __name__ == "__main__":
    sys.exit(main())
