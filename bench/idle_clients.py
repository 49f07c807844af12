#!/usr/bin/env python3
"""Holds COUNT idle connections to 127.0.0.1:PORT and prints the resident memory
(KiB) of process PID and all its descendants after SETTLE seconds.

   idle_clients.py PORT COUNT PID [SETTLE [DEST_PORT]]

With DEST_PORT the memory is read only once those processes hold COUNT
established connections to 127.0.0.1:DEST_PORT, one for each client: the
pairs of a forwarder that connects out as it accepts.

Prints nothing and exits 1 when fewer than COUNT connections were made, or
the pairs were not all there within PAIR_WAIT seconds."""
import os
import socket
import sys
import time

from process_tree import descendants, rss_kib

PAIR_WAIT = 10


def socket_inodes(pids):
    inodes = set()
    for p in pids:
        try:
            fds = os.listdir(f"/proc/{p}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                link = os.readlink(f"/proc/{p}/fd/{fd}")
            except OSError:
                continue
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
    return inodes


def pairs(pid, dest_port):
    """Established connections to 127.0.0.1:dest_port held by pid and its descendants."""
    inodes = socket_inodes(descendants(pid))
    remote = f"0100007F:{dest_port:04X}"
    with open("/proc/net/tcp") as f:
        next(f)
        # sl local remote state queues timer retransmits uid timeout inode
        return sum(1 for line in f
                   if (fields := line.split())[2] == remote and fields[3] == "01"
                   and fields[9] in inodes)


def wait_pairs(pid, dest_port, count):
    deadline = time.monotonic() + PAIR_WAIT
    while (held := pairs(pid, dest_port)) < count:
        if time.monotonic() > deadline:
            raise OSError(f"{held} of {count} clients relayed to port {dest_port}")
        time.sleep(0.05)


def main():
    port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    settle = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    dest_port = int(sys.argv[5]) if len(sys.argv) > 5 else None
    clients = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            clients.append(s)
        if dest_port is not None:
            wait_pairs(pid, dest_port, count)
        time.sleep(settle)
        # Threads of one process share its memory; only the children that
        # forking servers start are separate processes to add.
        total = sum(rss_kib(p) for p in descendants(pid))
    except OSError as e:
        print(f"idle clients: {e}", file=sys.stderr)
        return 1
    finally:
        for s in clients:
            s.close()
    print(total)
    return 0


sys.exit(main())
