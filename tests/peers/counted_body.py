#!/usr/bin/env python3
"""Bodies of any length in a counted pattern, served and checked.

   counted_body.py serve PORT
       HTTP/1.1 on 127.0.0.1:PORT, keep-alive:
         GET /length/N    N bytes of the pattern with Content-Length
         GET /chunked/N   the same N bytes in chunks of 1 MiB
         GET /connection  "connection C request R": which of the server's
                          connections carried it, and the how-manieth on it
   counted_body.py fetch PORT PATH N
       GETs PATH and then /connection on one connection to 127.0.0.1:PORT,
       checks that the body is the pattern's first N bytes and nothing more,
       and prints "ok" and the second reply's body, or what went wrong (exit 1).

Block i of the pattern (1 MiB) is i as 8 bytes, then a fixed filler, so a
lost, doubled or reordered block shows as well as a short or long body."""
import http.client
import socket
import struct
import sys
import threading

BLOCK = 1 << 20
FILLER = bytes((i * 7 + 3) & 0xFF for i in range(BLOCK - 8))


def block(i):
    return struct.pack(">Q", i) + FILLER


def serve(port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    count = 0
    while True:
        conn, _ = listener.accept()
        count += 1
        threading.Thread(target=handle, args=(conn, count), daemon=True).start()


def handle(conn, number):
    reader = conn.makefile("rb")
    requests = 0
    try:
        while True:
            line = reader.readline()
            if not line:
                return
            while reader.readline() not in (b"\r\n", b"\n", b""):
                pass
            requests += 1
            path = line.split()[1].decode()
            if path.startswith("/length/"):
                send_body(conn, int(path.split("/")[2]), chunked=False)
            elif path.startswith("/chunked/"):
                send_body(conn, int(path.split("/")[2]), chunked=True)
            else:
                text = f"connection {number} request {requests}".encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(text) + text)
    except OSError:
        pass
    finally:
        conn.close()


def send_body(conn, length, chunked):
    head = "HTTP/1.1 200 OK\r\n"
    head += "Transfer-Encoding: chunked\r\n" if chunked else f"Content-Length: {length}\r\n"
    conn.sendall((head + "\r\n").encode())
    data = bytearray(block(0))
    i = 0
    left = length
    while left > 0:
        data[0:8] = struct.pack(">Q", i)
        piece = memoryview(data)[: min(BLOCK, left)]
        if chunked:
            conn.sendall(b"%x\r\n" % len(piece))
            conn.sendall(piece)
            conn.sendall(b"\r\n")
        else:
            conn.sendall(piece)
        left -= len(piece)
        i += 1
    if chunked:
        conn.sendall(b"0\r\n\r\n")


def fetch(port, path, length):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("GET", path)
    reply = conn.getresponse()
    buffer = bytearray(BLOCK)
    view = memoryview(buffer)
    filler = memoryview(FILLER)
    got = 0
    i = 0
    while True:
        want = min(BLOCK, length - got) if got < length else 1
        filled = 0
        while filled < want:
            n = reply.readinto(view[filled:want])
            if n == 0:
                break
            filled += n
        if got >= length:
            if filled:
                return fail(f"body longer than {length} bytes")
            break
        if filled < want:
            return fail(f"body ends at {got + filled} of {length} bytes")
        head = struct.pack(">Q", i)[:filled]
        if view[: len(head)] != head or view[8:filled] != filler[: max(filled - 8, 0)]:
            return fail(f"block {i} (at {got}) differs from the pattern")
        got += filled
        i += 1
    conn.request("GET", "/connection")
    second = conn.getresponse().read().decode()
    print("ok", second)
    return 0


def fail(message):
    print(message)
    return 1


def main():
    if sys.argv[1] == "serve":
        serve(int(sys.argv[2]))
        return 0
    return fetch(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))


if __name__ == "__main__":
    sys.exit(main())
