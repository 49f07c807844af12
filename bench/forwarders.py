"""The servers a run starts: the origins every column reaches, and the
forwarders put in front of them, one record each.

A record's argv and the values in fill are str.format templates, and its
configuration template (conf, a file in bench/) has @KEY@ placeholders; both
take their values from the same keys:
  WORK        the process's own scratch directory
  CONF        where its filled configuration is written
  PORT        the port it listens on (for the HTTP route, or the route it forwards)
  DEST        the port it forwards that route to
  BULK, REDIS its ports for the TCP table's other routes (one process for all)
  ORIGIN, BULK_DEST, REDIS_DEST  the origins' ports
  PROXY_PORT  the port of the proxy named in through
  HOST, ADDRESS, IP  the loopback address of its family, as in a URL
              ("[::1]") and bare ("::1"), and the family's digit (4 or 6)
  BIND        the relay's BindAddress line for its family (none for IPv4:
              the relay listens on 127.0.0.1 by default)
  and RELAY, BASE, BENCH, MAX_CLIENTS, USER, WWW, CHUNKED, TEMP_PATHS, LISTEN6 (run.py).
"""
import re
from dataclasses import dataclass, field, replace

# What a TCP-table column carries: requests to nginx, bulk_tcp.py's
# transfers and redis-benchmark's commands.
ROUTES = ("http", "bulk", "redis")


@dataclass(frozen=True)
class Server:
    name: str
    argv: tuple
    conf: str = ""
    fill: dict = field(default_factory=dict)
    # The tables whose columns it is; every TCP-table column has all of ROUTES.
    tables: tuple = ()
    # One process for each route (it forwards one port), else one for all.
    per_route: bool = False
    # How its HTTP route is seen to be up: "http" asks for the small file
    # through it, "listen" waits for its port (the other routes always do).
    ready: str = "http"
    # curl's options to reach nginx through it: a proxy curl uses itself.
    via: str = ""
    # The proxy it relays through; it starts only once that one runs.
    through: str = ""
    # The setting that must be given for it to run at all.
    needs: str = ""
    # Loads it is left out of, and why.
    cannot: dict = field(default_factory=dict)
    # It may drop to nobody and must still write into its directory.
    open_dir: bool = False
    # It listens where BindAddress says: an index into zarnel-relay's bind
    # list, whose ::1 item its IPv6 twin needs.
    bind_list: bool = False
    # 6: it listens on ::1 and reaches nginx on [::1] (the IPv6 table's twins).
    family: int = 4

    def routes(self):
        return ROUTES if "tcp" in self.tables else ROUTES[:1]

    def values(self, keys):
        """The keys with this record's own fill, formatted from them, added."""
        own = {key: value.format_map(keys) for key, value in self.fill.items()}
        return {**OPTIONAL, **keys, **own}


# The placeholders a record may leave out of its fill.
OPTIONAL = {"PROXY": "", "THREADS": "", "OPTIONS": ""}

# Each family's loopback: HOST as in a URL or a host:port, ADDRESS bare.
FAMILIES = {4: {"IP": "4", "HOST": "127.0.0.1", "ADDRESS": "127.0.0.1"},
            6: {"IP": "6", "HOST": "[::1]", "ADDRESS": "::1"}}
# The IPv6 twin of a column (direct's is nginx's [::1] port) is named so.
V6 = "-v6"


# direct is the client straight to these; each serves one route.
ORIGINS = {
    "http": Server("direct", ("nginx", "-p", "{WORK}", "-c", "{CONF}", "-e", "{WORK}/nginx-error.log"),
                   "nginx.conf.in"),
    "bulk": Server("bulk-server", ("python3", "{BENCH}/bulk_tcp.py", "serve", "{PORT}"), ready="listen"),
    "redis": Server("redis-server", ("redis-server", "--port", "{PORT}", "--bind", "127.0.0.1", "--save", "",
                                     "--appendonly", "no", "--dir", "{WORK}", "--logfile", ""), ready="listen"),
}

RELAY = ("{RELAY}", "--quiet", "--config", "{CONF}")
SOCAT = ("socat", "-b", "49152", "TCP{IP}-LISTEN:{PORT},bind={HOST},reuseaddr,fork,backlog=1024",
         "TCP{IP}:{HOST}:{DEST}")
HAPROXY = ("haproxy", "-f", "{CONF}", "-db")
THROUGH = "UseProxy=1\nProxyType={type}\nProxyHost=127.0.0.1\nProxyPort={{PROXY_PORT}}"

# In the order they start; each table's columns are direct and its forwarders in this order.
FORWARDERS = [
    Server("zarnel", RELAY, "zarnel.ini.in", {"PROTOCOL": "0"}, tables=("main", "ipv6"), bind_list=True),
    Server("zarnel-base", ("{BASE}", "--quiet", "--config", "{CONF}"), "zarnel.ini.in", {"PROTOCOL": "0"},
           tables=("main",), needs="ZARNEL_BASE"),
    # In TCP mode it is ready once it listens; whether it relays is each row's to find out.
    Server("zarnel-tcp", RELAY, "zarnel.ini.in", {"PROTOCOL": "3"}, tables=("tcp",),
           per_route=True, ready="listen"),
    Server("socat", SOCAT, tables=("main", "tcp", "ipv6"), per_route=True,
           cannot={"many": "it forks a process per connection: thousands of them are not a load it is made for"}),
    Server("rinetd", ("rinetd", "-f", "-c", "{CONF}"), "rinetd.conf.in", tables=("main", "tcp")),
    Server("haproxy-1t", HAPROXY, "haproxy.cfg.in", {"THREADS": "    nbthread 1"}, tables=("main", "tcp", "ipv6")),
    Server("haproxy-mt", HAPROXY, "haproxy.cfg.in", tables=("main", "tcp", "ipv6")),
    Server("haproxy-splice", HAPROXY, "haproxy.cfg.in", {"OPTIONS": "    option splice-auto"}, tables=("tcp",)),
    # The HTTP-aware peers, each keeping its connections to nginx open from request to request.
    Server("haproxy-http", HAPROXY, "haproxy-http.cfg.in", tables=("main",)),
    Server("nginx-proxy", ("nginx", "-p", "{WORK}", "-c", "{CONF}", "-e", "{WORK}/error.log"),
           "nginx-proxy.conf.in", tables=("main",)),
    # curl uses the proxies itself for their own columns; Zarnel reaches nginx through them for its.
    Server("tinyproxy", ("tinyproxy", "-d", "-c", "{CONF}"), "tinyproxy.conf.in", tables=("proxy",),
           via="-p -x http://127.0.0.1:{PORT}", open_dir=True),
    Server("zarnel-connect", RELAY, "zarnel.ini.in", {"PROTOCOL": "0", "PROXY": THROUGH.format(type=1)},
           tables=("proxy",), through="tinyproxy"),
    Server("dante", ("danted", "-f", "{CONF}", "-p", "{WORK}/danted.pid"), "danted.conf.in", tables=("proxy",),
           via="--socks5-hostname 127.0.0.1:{PORT}"),
    Server("zarnel-socks5", RELAY, "zarnel.ini.in", {"PROTOCOL": "0", "PROXY": THROUGH.format(type=3)},
           tables=("proxy",), through="dante"),
]


def columns(table):
    return ["direct"] + [s.name for s in FORWARDERS if table in s.tables]


def ipv6_twins():
    """The IPv6 table's forwarders again, each on ::1 in front of nginx's
    [::1] port; a twin carries the HTTP route alone."""
    return [replace(s, name=s.name + V6, family=6, per_route=False) for s in FORWARDERS if "ipv6" in s.tables]


def fill(template, values):
    """The template with each @KEY@ replaced; a line that is one placeholder
    alone takes the value's lines, or goes when it is empty. Comments stay as
    they are."""
    out = []
    for line in template.splitlines():
        alone = re.fullmatch(r"\s*@([A-Z0-9_]+)@\s*", line)
        if alone:
            value = str(values[alone[1]]).rstrip("\n")
            out += [value] if value else []
        elif line.lstrip().startswith(("#", ";")):
            out.append(line)
        else:
            out.append(re.sub(r"@([A-Z0-9_]+)@", lambda m: str(values[m[1]]), line))
    return "\n".join(out) + "\n"
