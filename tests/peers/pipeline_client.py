#!/usr/bin/env python3
"""Pipelined HTTP/1.1 requests in one write, and their replies.

   pipeline_client.py PORT COUNT PATH

Sends COUNT GETs for PATH on one connection to 127.0.0.1:PORT in a single
write, reads COUNT replies by their Content-Length, and prints them with
their Date lines taken out (so that two runs can be compared byte for
byte). Exits 1 when they do not all come within 10 s."""
import socket
import sys


def main():
    port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()
    conn = socket.create_connection(("127.0.0.1", port), timeout=10)
    conn.sendall(request * count)
    buffer = b""
    replies = []
    try:
        while len(replies) < count:
            head_end = buffer.find(b"\r\n\r\n")
            if head_end >= 0:
                head = buffer[:head_end].decode("latin-1")
                length = 0
                for line in head.split("\r\n")[1:]:
                    name, _, value = line.partition(":")
                    if name.lower() == "content-length":
                        length = int(value)
                end = head_end + 4 + length
                if len(buffer) >= end:
                    lines = [l for l in head.split("\r\n") if not l.lower().startswith("date:")]
                    replies.append("\r\n".join(lines).encode() + b"\r\n\r\n" + buffer[head_end + 4:end])
                    buffer = buffer[end:]
                    continue
            data = conn.recv(65536)
            if not data:
                break
            buffer += data
    except socket.timeout:
        pass
    if len(replies) < count:
        print(f"{len(replies)} of {count} replies", file=sys.stderr)
        return 1
    sys.stdout.buffer.write(b"".join(replies))
    return 0


if __name__ == "__main__":
    sys.exit(main())
