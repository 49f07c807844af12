#!/usr/bin/env bash
# What zarnel-relay tells of its pairs, against real peers on 127.0.0.0/8: a
# line per ended pair and per refused client on standard error, the table of
# open pairs on SIGUSR1, the lines of the pairs that Stop closes, and a count
# of the records the engine could not keep.
# Usage: relay_log.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1
CLIENTS="$PEERS/loopback_clients.py"
TIME='[0-9]\{4\}-[0-9-]*T[0-9:.]*Z'

clients() { timeout 60 "$PYTHON" "$CLIENTS" "$@"; }

ended() { ! running "$1"; }

# stop PID: SIGTERM, then PID's exit status once it has ended (at most 30 s).
stop() {
  kill -TERM "$1"
  wait_until 30 ended "$1" || return 124
  wait "$1"
}

# has LOG PATTERN: LOG has exactly one line matching PATTERN (grep, whole line).
has() { [[ $(grep -c -- "^$2\$" "$1") -eq 1 ]]; }

# pair CLIENT_PORT DEST [ROUTE]: the pattern of a pair's line up to its route
# (direct unless given); the caller adds the rest.
pair() {
  echo "$TIME pair=[0-9]* client=127\.0\.0\.1:$1 dest=127\.0\.0\.1:$2 route=${3:-direct}"
}

check "--help tells of the pair lines and SIGUSR1" \
  bash -c "'$ZARNEL_RELAY' --help | grep -q 'one line per ended pair' && '$ZARNEL_RELAY' --help | grep -q '^SIGUSR1 prints'"

echo_port=$(free_port)
"$PYTHON" "$CLIENTS" echo "$echo_port" >"$WORK/echo.log" 2>&1 &
PIDS+=($!)
wait_port "$echo_port"

# ---- One relay for TCP pairs to the echo server; 127.0.0.2 is refused.
relay=$(free_port)
RELAY_FLAGS= start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$echo_port" Protocol=3 Timeout=60 \
  FilterTextN=1 FilterText1=127.0.0.2
log="$WORK/zarnel-$relay.log"
relay_pid=$RELAY_PID

out=$(clients once "$relay")
port=${out#closed }
check "a client that closes: its line, while the relay runs" wait_lines "$log" \
  "^$(pair "$port" "$echo_port") protocol=TCP from_client=5 to_client=5 duration_ms=[0-9]* end=\"client closed\"\$" 1

out=$(clients refused "$relay" 127.0.0.2)
check "a client the filter refuses is closed" test $? -eq 0
port=${out#closed }
check "a client the filter refuses: its line with the time, client and end only" wait_lines "$log" \
  "^$TIME client=127\.0\.0\.2:$port end=\"refused by the filter\"\$" 1

# Held clients run without `timeout`: their own process id is the one stopped.
"$PYTHON" "$CLIENTS" hold "$relay" >"$WORK/held.log" 2>&1 &
PIDS+=($!)
wait_lines "$WORK/held.log" '^ready$' 1
held=$(sed -n 's/^open //p' "$WORK/held.log")
# table_shows PATTERN: SIGUSR1, and the table it prints has a row matching
# PATTERN. The echo may reach the client before the relay has counted it, so
# the table is asked for again until it shows.
tables=0
table_shows() {
  tables=$((tables + 1))
  kill -USR1 "$relay_pid"
  wait_lines "$log" '^pair  *client  *destination  *route' "$tables" &&
    last_table | grep -q -- "$1"
}
last_table() { awk '/^pair  / { table = "" } { table = table $0 "\n" } END { printf "%s", table }' "$log"; }
check "SIGUSR1 prints the open pair: client, destination, route, protocol, phase, bytes" \
  wait_until 30 table_shows "^[0-9]*  *127\.0\.0\.1:$held  *127\.0\.0\.1:$echo_port  *direct  *TCP  *relaying  *4 B  *4 B  *[0-9]"

# With 50 pairs open the 51st client is refused.
"$PYTHON" "$CLIENTS" hold "$relay" 49 >"$WORK/held49.log" 2>&1 &
holder=$!
PIDS+=($holder)
check "50 pairs open" wait_lines "$WORK/held49.log" '^ready$' 1
out=$(clients refused "$relay")
check "the 51st client is closed" test $? -eq 0
port=${out#closed }
check "the 51st client: its line says over the limit" wait_lines "$log" \
  "^$TIME client=127\.0\.0\.1:$port end=\"over the limit\"\$" 1
fifty_rows() { table_shows '^pair ' && [[ $(last_table | grep -c " 127\.0\.0\.1:$echo_port  ") -eq 50 ]]; }
check "the table lists the 50 open pairs" fifty_rows
kill "$holder"
check "the 49 held clients that closed: 49 more lines" wait_lines "$log" \
  "^$(pair '[0-9]*' "$echo_port") protocol=TCP from_client=4 to_client=4 duration_ms=[0-9]* end=\"client closed\"\$" 49

# Stop with a pair open: its line is written before the relay exits.
stop "$relay_pid"
check "SIGTERM stops the relay with exit 0" test $? -eq 0
check "the pair open at Stop: its line says stopped" has "$log" \
  "$(pair "$held" "$echo_port") protocol=TCP from_client=4 to_client=4 duration_ms=[0-9]* end=\"stopped\""
check "no record was dropped" bash -c "! grep -q ' dropped=' '$log'"
check "every line of the log is printable ASCII" bash -c "! LC_ALL=C grep -q '[^ -~]' '$log'"

# ---- The other ends, each of one client through a relay of its own.
dead=$(free_port)
reset_port=$(free_port)
"$PYTHON" "$CLIENTS" reset "$reset_port" >"$WORK/reset.log" 2>&1 &
PIDS+=($!)
wait_port "$reset_port"
deny_port=$(free_port)
# Tunnels only to port 1.
start_tinyproxy "$deny_port" "$WORK/tinyproxy-deny" 'ConnectPort 1'
socks_deny_port=$(free_port)
start_danted "$socks_deny_port" danted-deny
# WHAT|CLIENT|DEST|ROUTE|TAIL|SETTINGS: a client run as CLIENT (refused: it
# waits for its close; sends: the same after a few bytes; hold: it keeps its
# pair open) to a relay to DEST with
# the SETTINGS, and the line expected from route= on.
endings=(
  "a refused destination|refused|$dead|direct|from_client=0 to_client=0 duration_ms=[0-9]* end=\"connect failed\" error=111 error_text=\"Connection refused\"|"
  "a server that resets|sends|$reset_port|direct|from_client=5 to_client=0 duration_ms=[0-9]* end=\"reset\" error=104 error_text=\"Connection reset by peer\"|"
  "a proxy that refuses|refused|$echo_port|CONNECT@127\.0\.0\.1:$deny_port|from_client=0 to_client=[0-9]* duration_ms=[0-9]* end=\"proxy refused\" detail=\"HTTP/1\.0 403 [ -~]*\"|UseProxy=1 ProxyType=1 ProxyHost=127.0.0.1 ProxyPort=$deny_port"
  "a SOCKS5 proxy that refuses|refused|$echo_port|SOCKS5@127\.0\.0\.1:$socks_deny_port|from_client=0 to_client=0 duration_ms=[0-9]* end=\"proxy refused\" error=2|UseProxy=1 ProxyType=3 ProxyHost=127.0.0.1 ProxyPort=$socks_deny_port"
  "a pair idle for the time-out|hold|$echo_port|direct|from_client=4 to_client=4 duration_ms=[0-9]\{4,\} end=\"idle time-out\"|Timeout=1"
)
for entry in "${endings[@]}"; do
  IFS='|' read -r what mode dest route tail settings <<<"$entry"
  relay=$(free_port)
  RELAY_FLAGS= start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$dest" Protocol=3 $settings
  "$PYTHON" "$CLIENTS" "$mode" "$relay" >"$WORK/client-$relay.log" 2>&1 &
  client=$!
  PIDS+=($client)
  # "open PORT" once held, "closed PORT" once closed.
  wait_lines "$WORK/client-$relay.log" '^[a-z]* [0-9]*$' 1
  port=$(awk '/^[a-z]+ [0-9]+$/ { print $2; exit }' "$WORK/client-$relay.log")
  check "$what: its line" wait_lines "$WORK/zarnel-$relay.log" \
    "^$(pair "$port" "$dest" "$route") protocol=TCP $tail\$" 1
  running "$client" && kill "$client"
  stop "$RELAY_PID"
done

# ---- HTTP to nginx with curl: the byte counts are curl's own.
nginx_port=$(free_port)
start_nginx "$nginx_port" 1
head -c 3000 /dev/urandom >"$WORK/www/file.bin"
relay=$(free_port)
RELAY_FLAGS= start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0
for how in "client closed|" "server closed|Connection: close"; do
  ending=${how%%|*}
  header=${how#*|}
  read -r port sent received < <(curl -sS --max-time 30 -o /dev/null ${header:+-H "$header"} \
    -w '%{local_port} %{size_request} %{size_header}\n' "http://127.0.0.1:$relay/file.bin")
  check "HTTP, $ending: the line counts the request and the reply" \
    wait_lines "$WORK/zarnel-$relay.log" \
    "^$(pair "$port" "$nginx_port") protocol=HTTP from_client=$sent to_client=$((received + 3000)) duration_ms=[0-9]* end=\"$ending\"\$" 1
done
stop "$RELAY_PID"

# ---- A name: the line names the address it gave. nginx listens on
# 127.0.0.1 only, so where localhost has ::1 too, that attempt is refused
# and the next one serves.
relay=$(free_port)
RELAY_FLAGS= start_relay "$relay" AddressOut=localhost "PortOut=$nginx_port" Protocol=0
port=$(curl -sS --max-time 30 -o /dev/null -w '%{local_port}' "http://127.0.0.1:$relay/file.bin")
check "a name: the line names the address it connected to" \
  wait_lines "$WORK/zarnel-$relay.log" \
  "^$TIME pair=[0-9]* client=127\.0\.0\.1:$port dest=localhost:$nginx_port route=direct remote=127\.0\.0\.1:$nginx_port protocol=HTTP " 1
stop "$RELAY_PID"

# ---- More refusals in a second than the engine keeps: each has its line.
relay=$(free_port)
RELAY_FLAGS= start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$echo_port" Protocol=3 \
  FilterTextN=1 FilterText1=127.0.0.2
# The line of wait_port's own connection first.
wait_lines "$WORK/zarnel-$relay.log" ' end="client closed"$' 1
clients many "$relay" 3000 127.0.0.2
# Connected is not yet accepted: the relay takes the last of them a little later.
check "3000 refusals in a burst: each has its line" \
  wait_lines "$WORK/zarnel-$relay.log" ' end="refused by the filter"$' 3000
stop "$RELAY_PID"
check "3000 refusals in a burst: none dropped" bash -c "! grep -q ' dropped=' '$WORK/zarnel-$relay.log'"

# ---- 10,000 clients beyond MaxClients: each refused with its line, none
# served past the limit, and the relay's memory stays where it was.
relay=$(free_port)
# The held ten stay open however long the burst takes on a busy machine.
RELAY_FLAGS="--no-counters" start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$echo_port" Protocol=3 \
  MaxClients=10 Timeout=3600
limit_pid=$RELAY_PID
wait_lines "$WORK/zarnel-$relay.log" ' end="client closed"$' 1
"$PYTHON" "$CLIENTS" hold "$relay" 10 >"$WORK/held10.log" 2>&1 &
holder=$!
PIDS+=($holder)
wait_lines "$WORK/held10.log" '^ready$' 1
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$limit_pid/status"; }
rss_before=$(rss)
# One client makes them one after the other: on a busy machine that takes
# longer than the other loads here are given.
timeout 300 "$PYTHON" "$CLIENTS" many "$relay" 10000
check "10,000 clients beyond MaxClients=10: each has its over-the-limit line" \
  wait_lines "$WORK/zarnel-$relay.log" ' end="over the limit"$' 10000
rss_after=$(rss)
echo "RSS of the relay before the 10,000 refusals ${rss_before} KiB, after ${rss_after} KiB"
# AddressSanitizer keeps freed memory in quarantine: its relay gets more room.
rss_room=8192
ldd "$ZARNEL_RELAY" 2>/dev/null | grep -q libasan && rss_room=32768
check "10,000 clients beyond MaxClients=10: the relay's RSS grew by less than $((rss_room / 1024)) MiB" \
  test $((rss_after - rss_before)) -lt "$rss_room"
kill "$holder"
check "10,000 clients beyond MaxClients=10: the held ten end as client closed" \
  wait_lines "$WORK/zarnel-$relay.log" ' end="client closed"$' 11
check "10,000 clients beyond MaxClients=10: no pair beyond the ten" \
  bash -c "[[ \$(grep -c 'end=\"client closed\"' '$WORK/zarnel-$relay.log') -eq 11 ]]"
stop "$RELAY_PID"
check "10,000 clients beyond MaxClients=10: none dropped" \
  bash -c "! grep -q ' dropped=' '$WORK/zarnel-$relay.log'"

# ---- Pairs ending at wrk's rate of new connections: every end has its line.
relay=$(free_port)
RELAY_FLAGS="--no-counters" start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0
wait_lines "$WORK/zarnel-$relay.log" ' end="client closed"$' 1
requests=$(wrk -t2 -c16 -d2s -H 'Connection: close' "http://127.0.0.1:$relay/file.bin" |
  awk '/ requests in / { print $1 }')
# wrk's own count, and the connections it still had open at its end.
check "wrk with a new connection per request: every pair's end has its line" \
  wait_lines "$WORK/zarnel-$relay.log" ' end="' $((requests + 1))
stop "$RELAY_PID"
check "wrk with a new connection per request: none dropped" \
  bash -c "! grep -q ' dropped=' '$WORK/zarnel-$relay.log'"
echo "$requests pairs in 2 s, each with its line"

# ---- --quiet keeps both counters and lines off.
relay=$(free_port)
start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$echo_port" Protocol=3
clients once "$relay" >/dev/null
stop "$RELAY_PID"
check "--quiet prints no counters and no pair lines" test ! -s "$WORK/zarnel-$relay.log"

# ---- --no-counters: the pair lines alone, as the systemd unit runs it.
relay=$(free_port)
RELAY_FLAGS="--no-counters" start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$echo_port" Protocol=3
clients once "$relay" >/dev/null
check "--no-counters prints the pair's line" \
  wait_until 20 grep -q 'end="client closed"' "$WORK/zarnel-$relay.log"
stop "$RELAY_PID"
check "--no-counters prints no counters" bash -c "! grep -q 'Active Connections' '$WORK/zarnel-$relay.log'"

finish
