#!/usr/bin/env bash
# HTTP through Zarnel against nginx, with curl as the client.
# Usage: http_nginx.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

nginx_port=$(free_port)
upstream_port=$(free_port)
relay_port=$(free_port)

"$PYTHON" "$PEERS/body_digest_server.py" "$upstream_port" >"$WORK/upstream.log" 2>&1 &
PIDS+=($!)
mkdir -p "$WORK/www/chunked" "$WORK/www/close" "$WORK/www/short-keepalive"
head -c 1000 /dev/urandom >"$WORK/www/small.bin"
head -c 5M /dev/urandom >"$WORK/www/big.bin"
yes 'a needle in the text' | head -c 300000 >"$WORK/www/chunked/text.txt"
echo 'closing' >"$WORK/www/close/file.txt"
echo 'kept a second' >"$WORK/www/short-keepalive/file.txt"
start_nginx "$nginx_port" "$upstream_port"
wait_port "$upstream_port"
start_relay "$relay_port" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0

base=http://127.0.0.1:$relay_port
fetch() { curl -sS --max-time 30 "$@"; }
# connections_of N: the nginx connection numbers of the last N requests, one per line.
connections_of() { tail -n "$1" "$WORK/access.log" | awk '{print $1}'; }
one_connection() { [[ $(connections_of "$1" | sort -u | wc -l) -eq 1 ]]; }
two_connections() { [[ $(connections_of 2 | sort -u | wc -l) -eq 2 ]]; }

fetch -o "$WORK/small.out" "$base/small.bin"
check "small file byte-identical" same_file "$WORK/small.out" "$WORK/www/small.bin"
fetch -o "$WORK/big.out" "$base/big.bin"
check "5 MiB file byte-identical" same_file "$WORK/big.out" "$WORK/www/big.bin"

fetch -o "$WORK/a.out" -o "$WORK/b.out" "$base/small.bin" "$base/big.bin"
check "two requests on one client connection: both whole" \
  same_file "$WORK/b.out" "$WORK/www/big.bin"
check "two requests on one client connection reuse one outbound connection" one_connection 2

fetch -D "$WORK/chunked.head" -o "$WORK/chunked.out" "$base/chunked/text.txt" "$base/small.bin" \
  -o "$WORK/after-chunked.out"
check "chunked reply is chunked" grep -qi '^transfer-encoding: chunked' "$WORK/chunked.head"
check "chunked reply whole" same_file "$WORK/chunked.out" "$WORK/www/chunked/text.txt"
check "request after a chunked reply on the same connection" one_connection 2

fetch -I -o "$WORK/head.out" "$base/big.bin"
check "HEAD reply with its length, no body awaited" grep -q 'Content-Length: 5242880' "$WORK/head.out"
fetch -I "$base/big.bin" -o /dev/null --next -sS -o "$WORK/after-head.out" "$base/small.bin"
check "GET after HEAD on the same connection" same_file "$WORK/after-head.out" "$WORK/www/small.bin"
check "GET after HEAD reuses the outbound connection" one_connection 2

fetch -o /dev/null -w '%{http_code}\n' "$base/status204" -o "$WORK/after-204.out" "$base/small.bin" \
  >"$WORK/codes"
check "204 then a file on one connection" same_file "$WORK/after-204.out" "$WORK/www/small.bin"
check "a 204 keeps the outbound connection" one_connection 2

fetch -o /dev/null "$base/status503" -o "$WORK/after-503.out" "$base/small.bin"
check "a file after a 503" same_file "$WORK/after-503.out" "$WORK/www/small.bin"
check "the pair is closed after a 503" two_connections

fetch -o "$WORK/close.out" "$base/close/file.txt" -o "$WORK/after-close.out" "$base/small.bin"
check "reply with Connection: close whole" same_file "$WORK/close.out" "$WORK/www/close/file.txt"
check "the pair is closed after Connection: close" two_connections

head -c 1M /dev/urandom >"$WORK/upload.bin"
expected=$(sha256sum "$WORK/upload.bin" | cut -d' ' -f1)
got=$(fetch --data-binary @"$WORK/upload.bin" -H 'Expect:' "$base/upload")
check "1 MiB upload with Content-Length arrives whole" test "$got" = "$expected"
got=$(fetch -H 'Transfer-Encoding: chunked' -H 'Expect:' --data-binary @"$WORK/upload.bin" "$base/upload")
check "chunked upload arrives whole" test "$got" = "$expected"
got=$(fetch -H 'Expect: 100-continue' --expect100-timeout 20 --data-binary @"$WORK/upload.bin" "$base/upload")
check "upload with Expect: 100-continue arrives whole" test "$got" = "$expected"

# Pipelined requests in one write: every reply, as nginx gives them directly.
for count in 2 3 16; do
  "$PYTHON" "$PEERS/pipeline_client.py" "$nginx_port" "$count" /small.bin >"$WORK/pipe-direct.out"
  "$PYTHON" "$PEERS/pipeline_client.py" "$relay_port" "$count" /small.bin >"$WORK/pipe-relay.out"
  check "$count pipelined requests: every reply, byte-identical to direct" \
    same_file "$WORK/pipe-relay.out" "$WORK/pipe-direct.out"
done

# wrk pipelining 16 requests per write on 8 connections: every reply right.
printf '0123456789%.0s' $(seq 10) >"$WORK/www/pipe.txt"
wrk -t2 -c8 -d3s -s "$PEERS/wrk_pipeline.lua" "$base/" >"$WORK/wrk-pipe.log" 2>&1
# wrk's "timeout" counts replies slower than 2 s, which a busy two-CPU
# machine produces without any fault; connect, read and write errors are
# the relay's.
socket_errors_free() {
  ! grep -qE 'Socket errors: connect ([1-9]|0, read [1-9]|0, read 0, write [1-9])' "$1"
}
check "wrk pipelining 16 deep: every reply right" \
  grep -qE '^pipelined replies: [1-9][0-9]*, wrong: 0$' "$WORK/wrk-pipe.log"
check "wrk pipelining 16 deep: no socket errors" socket_errors_free "$WORK/wrk-pipe.log"
check "wrk pipelining 16 deep: no error replies" bash -c "! grep -q 'Non-2xx' '$WORK/wrk-pipe.log'"

# 50 busy keep-alive clients: every reply, no socket error, no stall.
head -c 100 /dev/urandom >"$WORK/www/tiny.bin"
wrk -t4 -c50 -d5s "$base/tiny.bin" >"$WORK/wrk.log" 2>&1
check "50 keep-alive clients: requests served" grep -qE '^Requests/sec: +[1-9]' "$WORK/wrk.log"
check "50 keep-alive clients: no socket errors" socket_errors_free "$WORK/wrk.log"
check "50 keep-alive clients: no error replies" bash -c "! grep -q 'Non-2xx' '$WORK/wrk.log'"

# The HTTP proxy type: requests made absolute for tinyproxy.
proxy_port=$(free_port)
proxied_port=$(free_port)
chmod 777 "$WORK"
render "$PEERS/tinyproxy.conf" "$WORK/tinyproxy.conf" WORK="$WORK" PORT="$proxy_port"
/usr/bin/tinyproxy -d -c "$WORK/tinyproxy.conf" >"$WORK/tinyproxy-out.log" 2>&1 &
PIDS+=($!)
wait_port "$proxy_port"
start_relay "$proxied_port" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0 \
  UseProxy=1 ProxyType=0 ProxyHost=127.0.0.1 "ProxyPort=$proxy_port"
fetch -o "$WORK/proxied.out" "http://127.0.0.1:$proxied_port/big.bin"
check "file through the HTTP proxy type byte-identical" same_file "$WORK/proxied.out" "$WORK/www/big.bin"
check "the proxy received an absolute request line" \
  grep -q "GET http://127.0.0.1:$nginx_port/big.bin" "$WORK/tinyproxy.log"

# Without a proxy the request goes out as the client sent it: Python's
# http.server answers an absolute target with 404.
origin_port=$(free_port)
origin_relay_port=$(free_port)
mkdir -p "$WORK/origin"
cp "$WORK/www/small.bin" "$WORK/origin/"
(cd "$WORK/origin" && exec "$PYTHON" -m http.server --bind 127.0.0.1 "$origin_port") \
  >"$WORK/origin.log" 2>&1 &
PIDS+=($!)
wait_port "$origin_port"
start_relay "$origin_relay_port" AddressOut=127.0.0.1 "PortOut=$origin_port" Protocol=0
fetch -o "$WORK/origin.out" "http://127.0.0.1:$origin_relay_port/small.bin"
check "python3 -m http.server behind Zarnel serves its file" \
  same_file "$WORK/origin.out" "$WORK/www/small.bin"
check "the origin server got the request line as the client sent it" \
  grep -q '"GET /small.bin HTTP/1.1" 200' "$WORK/origin.log"

# nginx closes an idle keep-alive connection after a second: the client
# sees that end at once, not the relay's time-out later.
idle_relay=$(free_port)
start_relay "$idle_relay" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0 Timeout=120
keepalive_end() {
  timeout 100 "$PYTHON" - "$idle_relay" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=90)
s.sendall(b"GET /short-keepalive/file.txt HTTP/1.1\r\nHost: h\r\n\r\n")
data = b""
while b"kept a second" not in data:
    chunk = s.recv(65536)
    if not chunk:
        sys.exit("closed before the reply")
    data += chunk
replied = time.monotonic()
while s.recv(65536):
    pass
waited = time.monotonic() - replied
print(f"the end came {waited:.1f} s after the reply")
sys.exit(0 if waited < 60 else 1)
PY
}
check "nginx closes an idle keep-alive connection: the client sees the end at once" keepalive_end

finish
