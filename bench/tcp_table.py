"""The host's TCP sockets and counters, read from /proc/net."""

LOOPBACK = "0100007F"
LISTEN = "0A"


def _sockets():
    """Each IPv4 socket's fields: sl local remote state queues timer retransmits uid timeout inode."""
    with open("/proc/net/tcp") as f:
        next(f)
        return [line.split() for line in f]


def listening(port):
    """Whether something listens on 127.0.0.1:port (or on every address)."""
    wanted = {f"{LOOPBACK}:{port:04X}", f"00000000:{port:04X}"}
    return any(s[1] in wanted and s[3] == LISTEN for s in _sockets())


def held_to(port):
    """Sockets connected to 127.0.0.1:port that a process still holds open, in
    whatever state (a closed one left to the kernel has no inode)."""
    remote = f"{LOOPBACK}:{port:04X}"
    return sum(1 for s in _sockets() if s[2] == remote and s[9] != "0")


def active_opens():
    """The host's count of connections opened from this side."""
    with open("/proc/net/snmp") as f:
        tcp = [line.split() for line in f if line.startswith("Tcp:")]
    return int(tcp[1][5])
