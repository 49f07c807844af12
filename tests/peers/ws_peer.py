#!/usr/bin/env python3
"""WebSocket peers for the relay tests (websockets 10.x, asyncio API).

  ws_peer.py server PORT   /echo sends every message back; /push sends
                           PUSHED right after the handshake, unprompted
  ws_peer.py echo URL      sends ECHOED back to back, then reads the echoes
  ws_peer.py push URL      reads PUSHED without sending anything
The clients exit 0 only if every message came back whole and in order and
the closing handshake completed.
"""
import asyncio
import random
import sys
from urllib.parse import urlsplit

import websockets

# Frames at their real size on the wire.
OPTIONS = {"compression": None, "max_size": 1 << 20, "close_timeout": 10}


def pattern(seed, size):
    return random.Random(seed).randbytes(size)


PUSHED = [
    "hello after the handshake",
    pattern(1, 22 * 1024),
    "three",
    "x" * 1000,
    "five, the last",
]
ECHOED = [
    "one",
    pattern(2, 64 * 1024),
    "three: " + "y" * 5000,
    b"\x00\xff binary four",
    "five",
]


async def handler(ws):
    # Through the relay's HTTP mode the request line carries an absolute URL.
    path = urlsplit(ws.path).path
    if path == "/push":
        for message in PUSHED:
            await ws.send(message)
        await ws.wait_closed()
    elif path == "/echo":
        async for message in ws:
            await ws.send(message)


async def serve(port):
    async with websockets.serve(handler, "127.0.0.1", port, **OPTIONS):
        await asyncio.Future()


def describe(message):
    kind = "text" if isinstance(message, str) else "binary"
    return f"{kind} of {len(message)}"


async def receive(ws, expected):
    for i, want in enumerate(expected):
        got = await ws.recv()
        if got != want:
            sys.exit(f"message {i + 1}: {describe(got)}, expected {describe(want)}")
    print(f"{len(expected)} messages whole and in order")
    await ws.close()
    if ws.close_code != 1000:
        sys.exit(f"closing handshake ended with {ws.close_code} {ws.close_reason!r}")


async def echo(url):
    async with websockets.connect(url, open_timeout=15, **OPTIONS) as ws:
        for message in ECHOED:
            await ws.send(message)
        await receive(ws, ECHOED)


async def push(url):
    async with websockets.connect(url, open_timeout=15, **OPTIONS) as ws:
        await receive(ws, PUSHED)


def main():
    mode, where = sys.argv[1], sys.argv[2]
    if mode == "server":
        asyncio.run(serve(int(where)))
    else:
        run = echo if mode == "echo" else push
        asyncio.run(asyncio.wait_for(run(where), 30))


if __name__ == "__main__":
    main()
