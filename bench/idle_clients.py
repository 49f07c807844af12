#!/usr/bin/env python3
"""Holds COUNT idle connections to 127.0.0.1:PORT and prints the resident memory
(KiB) of process PID and all its descendants after SETTLE seconds.

   idle_clients.py PORT COUNT PID [SETTLE]

Prints nothing and exits 1 when fewer than COUNT connections were made."""
import os
import socket
import sys
import time


def descendants(pid):
    found = [pid]
    for p in found:
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/children") as f:
                    found += [int(c) for c in f.read().split()]
            except OSError:
                pass
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    settle = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    clients = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            clients.append(s)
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
