"""What a forwarder and its children hold and use, read from /proc: its
process tree, resident memory, open descriptors, CPU time and context
switches."""
import os


def children(pid):
    """The running children of every thread of pid."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/children") as f:
                found += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    found = [pid]
    for p in found:
        found += children(p)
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


def descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def cpu_ticks(pid):
    """User and system ticks of pid's threads, of its children already reaped,
    and of the children still running (socat's per connection)."""
    total = 0
    for p in [pid] + children(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces; the fields after it start at state (3).
        fields = stat[stat.rindex(") ") + 2:].split()
        total += sum(int(n) for n in fields[11:15])
    return total


def context_switches(pid):
    """Voluntary and forced switches of every thread of pid and of its running children."""
    total = 0
    for p in [pid] + children(pid):
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/status") as f:
                    total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
            except OSError:
                pass
    return total
