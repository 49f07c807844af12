#!/usr/bin/env bash
# Full-duplex protocols through Zarnel against real peers: OpenSSH, nginx over
# TLS with curl, WebSocket (python3-websockets) and Redis, through Protocol=3
# (TCP) and, for those that start with HTTP, through Protocol=0 with the
# tunnel opening after the reply.
# Usage: tcp_peers.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

sha() { sha256sum <"$1" | cut -d' ' -f1; }
same_sha() { [[ -s $1 && $(sha "$1") == $(sha "$2") ]]; }

# ---- SSH: sshd with its own host key, root logging in with a key of ours.
sshd_port=$(free_port)
ssh_relay=$(free_port)
start_sshd "$sshd_port" "$WORK/ssh"
start_relay "$ssh_relay" AddressOut=127.0.0.1 "PortOut=$sshd_port" Protocol=3 Timeout=30

ssh_options=(-F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no
  -o "UserKnownHostsFile=$WORK/ssh/known_hosts" -o IdentitiesOnly=yes -i "$WORK/ssh/id_ed25519"
  -o ConnectTimeout=15 -o ServerAliveInterval=10 -o ServerAliveCountMax=3 -o LogLevel=ERROR)
remote() { timeout 30 ssh "${ssh_options[@]}" -p "$ssh_relay" root@127.0.0.1 "$@"; }
copy() { timeout 60 scp -q "${ssh_options[@]}" -P "$ssh_relay" "$@" 2>>"$WORK/scp.log"; }

# The last field of SSH_CONNECTION is the port sshd took the connection on.
out=$(remote 'echo "through $((6 * 7)) ${SSH_CONNECTION##* }"' 2>"$WORK/ssh-command.log")
check "SSH through TCP: a command runs on sshd and its output comes back" \
  test "$out" = "through 42 $sshd_port"

remote 'for i in 1 2 3 4 5; do echo line$i; sleep 0.2; done' 2>"$WORK/ssh-timed.log" |
  while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$WORK/ssh-timed.out"
# Printed 0.2 s apart: a relay holding them back until the end delivers them together.
arrived_over_time() {
  awk '$2 != "line" NR { bad = 1 } NR == 1 { first = $1 } { last = $1 }
       END { exit !(NR == 5 && !bad && last - first >= 0.4) }' "$WORK/ssh-timed.out"
}
check "SSH through TCP: lines printed over time arrive all five, in order, as printed" \
  arrived_over_time

# A remote shell fed one command at a time, each answer read before the next.
shell_rounds() {
  local i answer to from pid status=0
  mkfifo "$WORK/ssh/to-shell" "$WORK/ssh/from-shell"
  remote sh <"$WORK/ssh/to-shell" >"$WORK/ssh/from-shell" 2>>"$WORK/ssh-rounds.log" &
  pid=$!
  PIDS+=("$pid")
  # Opened read-write, a FIFO neither blocks the open nor raises SIGPIPE once ssh has gone.
  exec {to}<>"$WORK/ssh/to-shell" {from}<>"$WORK/ssh/from-shell"
  for i in 1 2 3 4 5; do
    echo "expr $i '*' 11" >&"$to"
    if ! IFS= read -r -t 15 answer <&"$from" || [[ $answer != $((i * 11)) ]]; then
      echo "round $i: got '${answer:-nothing}'" >>"$WORK/ssh-rounds.log"
      status=1
      break
    fi
  done
  exec {to}>&- {from}<&-
  wait "$pid" || status=1
  return $status
}
check "SSH through TCP: a remote shell answers five commands, one at a time" shell_rounds

head -c 10M /dev/urandom >"$WORK/ssh/upload.bin"
head -c 10M /dev/urandom >"$WORK/ssh/download.bin"
copy "$WORK/ssh/upload.bin" "root@127.0.0.1:$WORK/ssh/uploaded.bin"
check "SSH through TCP: scp of 10 MiB to the server, checksums equal" \
  same_sha "$WORK/ssh/uploaded.bin" "$WORK/ssh/upload.bin"
copy "root@127.0.0.1:$WORK/ssh/download.bin" "$WORK/ssh/downloaded.bin"
check "SSH through TCP: scp of 10 MiB from the server, checksums equal" \
  same_sha "$WORK/ssh/downloaded.bin" "$WORK/ssh/download.bin"

# ---- TLS: nginx with a certificate for 127.0.0.1, curl checking it.
tls_port=$(free_port)
mkdir -p "$WORK/tls" "$WORK/tls-www" "$WORK/tls-out" "$WORK/nginx-tls-temp"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/tls/key.pem" -out "$WORK/tls/cert.pem" \
  >"$WORK/openssl.log" 2>&1
echo "a page through the tunnel" >"$WORK/tls-www/page.txt"
head -c 5M /dev/urandom >"$WORK/tls-www/big.bin"
render "$PEERS/nginx-tls.conf" "$WORK/nginx-tls.conf" WORK="$WORK" PORT="$tls_port"
/usr/sbin/nginx -p "$WORK" -c "$WORK/nginx-tls.conf" -e "$WORK/nginx-tls-error.log" \
  >"$WORK/nginx-tls.log" 2>&1 &
PIDS+=($!)
wait_port "$tls_port"

# One tinyproxy as the relay's destination, one as the relay's proxy. With a
# ConnectPort line tinyproxy tunnels only to the ports listed.
dest_proxy=$(free_port)
relay_proxy=$(free_port)
start_tinyproxy "$dest_proxy" "$WORK/tinyproxy-dest" "ConnectPort $tls_port"
start_tinyproxy "$relay_proxy" "$WORK/tinyproxy-relay" "ConnectPort $tls_port"

# name, label, the relay's settings, the tinyproxy folder that sees the client's CONNECT
tls_routes=(
  "tcp|through TCP|Protocol=3 PortOut=$tls_port|"
  "http-dest|through HTTP to tinyproxy|Protocol=0 PortOut=$dest_proxy|tinyproxy-dest"
  "http-proxy|through HTTP with tinyproxy as the relay's proxy|Protocol=0 PortOut=$tls_port UseProxy=1 ProxyType=1 ProxyHost=127.0.0.1 ProxyPort=$relay_proxy|tinyproxy-relay"
)
# version, curl's options, nginx's name for it
tls_versions=("1.2|--tlsv1.2 --tls-max 1.2|TLSv1.2" "1.3|--tlsv1.3|TLSv1.3")

# twenty_on_one RUN: curl's 20 transfers made one connect, each a 200 with the page.
twenty_on_one() {
  local i
  awk '{ connects += $1; if ($2 == 200) ok++ } END { exit !(NR == 20 && connects == 1 && ok == 20) }' \
    "$WORK/tls-$1.w" || return 1
  for i in $(seq 1 20); do cmp -s "$WORK/tls-out/$1-$i" "$WORK/tls-www/page.txt" || return 1; done
}
# nginx_saw RUN PROTOCOL: nginx logged the 20 requests on one connection in PROTOCOL.
nginx_saw() {
  grep -F "/page.txt?run=$1&" "$WORK/tls-access.log" | awk -v tls="$2" \
    '{ seen[$1]; if ($2 != tls || $4 != 200) bad = 1 }
     END { n = 0; for (c in seen) n++; exit !(NR == 20 && n == 1 && !bad) }'
}

tls_curl() {
  timeout 40 curl -sS --connect-timeout 15 --max-time 30 --cacert "$WORK/tls/cert.pem" \
    "${tls_options[@]}" "${via[@]}" "$@"
}

for route in "${tls_routes[@]}"; do
  IFS='|' read -r name label settings proxy_dir <<<"$route"
  read -ra relay_settings <<<"$settings"
  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 Timeout=30 "${relay_settings[@]}"
  if [[ $name == tcp ]]; then
    base=https://127.0.0.1:$port via=()
  else
    base=https://127.0.0.1:$tls_port via=(-x "http://127.0.0.1:$port")
  fi
  for version in "${tls_versions[@]}"; do
    IFS='|' read -r number options protocol <<<"$version"
    read -ra tls_options <<<"$options"
    run=$name-$number
    tls_curl --fail-early -w '%{num_connects} %{http_code}\n' -o "$WORK/tls-out/$run-#1" \
      "$base/page.txt?run=$run&n=[1-20]" >"$WORK/tls-$run.w" 2>"$WORK/tls-$run.log"
    check "TLS $number $label: 20 requests on one connection, each answered with the page" \
      twenty_on_one "$run"
    check "TLS $number $label: nginx served the 20 on one connection over $protocol" \
      nginx_saw "$run" "$protocol"
    tls_curl -o "$WORK/tls-out/$run-big" "$base/big.bin" 2>>"$WORK/tls-$run.log"
    check "TLS $number $label: 5 MiB file, checksums equal" \
      same_sha "$WORK/tls-out/$run-big" "$WORK/tls-www/big.bin"
  done
  if [[ -n $proxy_dir ]]; then
    check "TLS $label: the client's own CONNECT reached tinyproxy" \
      grep -q "CONNECT 127.0.0.1:$tls_port HTTP/1.1" "$WORK/$proxy_dir/tinyproxy.log"
  fi
done

# ---- WebSocket: an echo and a push endpoint.
ws_port=$(free_port)
"$PYTHON" "$PEERS/ws_peer.py" server "$ws_port" >"$WORK/ws-server.log" 2>&1 &
PIDS+=($!)
wait_port "$ws_port"
# ws NAME MODE URL: the client, its output in ws-NAME.log.
ws() { timeout 45 "$PYTHON" "$PEERS/ws_peer.py" "$2" "$3" >"$WORK/ws-$1.log" 2>&1; }
for entry in "3|TCP" "0|HTTP"; do
  IFS='|' read -r protocol label <<<"$entry"
  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 "PortOut=$ws_port" "Protocol=$protocol" Timeout=30
  check "WebSocket through $label: five messages sent back to back echoed whole and in order, then a clean close" \
    ws "echo-$protocol" echo "ws://127.0.0.1:$port/echo"
  check "WebSocket through $label: five pushed right after the handshake (one 22 KB) arrive whole and in order, then a clean close" \
    ws "push-$protocol" push "ws://127.0.0.1:$port/push"
done

# ---- Redis: benchmark, a large value each way, and a subscriber.
redis_port=$(free_port)
redis_relay=$(free_port)
/usr/bin/redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no \
  --daemonize no >"$WORK/redis.log" 2>&1 &
PIDS+=($!)
wait_port "$redis_port"
start_relay "$redis_relay" AddressOut=127.0.0.1 "PortOut=$redis_port" Protocol=3 Timeout=30
cli() { timeout 15 redis-cli -h 127.0.0.1 "$@"; }

check "Redis through TCP: PING answered with PONG" test "$(cli -p "$redis_relay" PING 2>&1)" = PONG

# bench NAME [OPTION...]: redis-benchmark ended well and gave a rate for SET and GET.
bench() {
  local name=$1
  shift
  timeout 30 redis-benchmark -h 127.0.0.1 -p "$redis_relay" -n 2000 -c 10 -q -t set,get "$@" \
    >"$WORK/bench-$name.out" 2>&1 || return 1
  tr '\r' '\n' <"$WORK/bench-$name.out" >"$WORK/bench-$name.log"
  grep -qE '^SET: [0-9.]+ requests per second' "$WORK/bench-$name.log" &&
    grep -qE '^GET: [0-9.]+ requests per second' "$WORK/bench-$name.log"
}
check "Redis through TCP: redis-benchmark SET and GET, 2000 requests from 10 clients" bench plain
check "Redis through TCP: redis-benchmark SET and GET pipelined 16 deep" bench pipelined -P 16

head -c 1M /dev/urandom | base64 -w0 >"$WORK/redis-value"
{ cat "$WORK/redis-value"; echo; } >"$WORK/redis-value-line"
stored=$(cli -p "$redis_relay" -x SET big <"$WORK/redis-value" 2>"$WORK/redis-cli.log")
cli -p "$redis_relay" GET big >"$WORK/redis-got" 2>>"$WORK/redis-cli.log"
check "Redis through TCP: a 1.3 MB value stored" test "$stored" = OK
check "Redis through TCP: the 1.3 MB value read back whole" \
  cmp -s "$WORK/redis-got" "$WORK/redis-value-line"

# The subscriber goes through the relay, the publisher straight to redis.
timeout 90 redis-cli -h 127.0.0.1 -p "$redis_relay" SUBSCRIBE news >"$WORK/subscriber.out" 2>&1 &
PIDS+=($!)
printf 'subscribe\nnews\n1\n' >"$WORK/subscriber.expected"
head -c 22K /dev/urandom | base64 -w0 >"$WORK/news-large"
receivers=()
if wait_lines "$WORK/subscriber.out" '^subscribe$' 1; then
  for n in 1 2 3 4 5; do
    if [[ $n == 3 ]]; then message=$(cat "$WORK/news-large"); else message="news item $n"; fi
    receivers+=("$(cli -p "$redis_port" PUBLISH news "$message")")
    printf 'message\nnews\n%s\n' "$message" >>"$WORK/subscriber.expected"
  done
  wait_lines "$WORK/subscriber.out" '^news item 5$' 1
fi
check "Redis through TCP: each PUBLISH had the one subscriber" test "${receivers[*]}" = "1 1 1 1 1"
check "Redis through TCP: SUBSCRIBE received the five messages whole and in order" \
  cmp -s "$WORK/subscriber.out" "$WORK/subscriber.expected"

finish
