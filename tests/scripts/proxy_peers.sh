#!/usr/bin/env bash
# HTTP through Zarnel and a real proxy: tinyproxy for CONNECT, dante for
# SOCKS4 and SOCKS5, nginx behind them, curl as the client.
# Usage: proxy_peers.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

nginx_port=$(free_port)
upstream_port=$(free_port)
tinyproxy_port=$(free_port)
deny_port=$(free_port)
dante_port=$(free_port)
dead_port=$(free_port)

"$PYTHON" "$PEERS/body_digest_server.py" "$upstream_port" >"$WORK/upstream.log" 2>&1 &
PIDS+=($!)
mkdir -p "$WORK/www"
head -c 5M /dev/urandom >"$WORK/www/big.bin"
start_nginx "$nginx_port" "$upstream_port"
wait_port "$upstream_port"
start_tinyproxy "$tinyproxy_port" "$WORK/tinyproxy"
# Without any ConnectPort line tinyproxy tunnels to every port; one line
# restricts it to the ports listed.
start_tinyproxy "$deny_port" "$WORK/tinyproxy-deny" 'ConnectPort 1'
start_danted "$dante_port"

fetch() { curl -sS --max-time 30 "$@"; }
nginx_url=http://127.0.0.1:$nginx_port
via_tinyproxy=(UseProxy=1 ProxyType=1 ProxyHost=127.0.0.1 "ProxyPort=$tinyproxy_port")

# Ordinary requests: the relay opens the tunnel to Address Out itself.
connect_port=$(free_port)
start_relay "$connect_port" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0 "${via_tinyproxy[@]}"
fetch -o "$WORK/connect.out" "http://127.0.0.1:$connect_port/big.bin"
check "CONNECT: 5 MiB file byte-identical" same_file "$WORK/connect.out" "$WORK/www/big.bin"
check "CONNECT: tinyproxy was asked for Address Out and Port Out" \
  grep -q "CONNECT 127.0.0.1:$nginx_port HTTP/1.0" "$WORK/tinyproxy/tinyproxy.log"

# Port Out leads nowhere here: only the host and port of the client's URL can work.
webproxy_port=$(free_port)
start_relay "$webproxy_port" AddressOut=127.0.0.1 "PortOut=$dead_port" Protocol=0 "${via_tinyproxy[@]}"
fetch -o "$WORK/webproxy.out" -x "http://127.0.0.1:$webproxy_port" "$nginx_url/big.bin"
check "Zarnel as web proxy: tunnel to the URL's host and port, file byte-identical" \
  same_file "$WORK/webproxy.out" "$WORK/www/big.bin"
check "Zarnel as web proxy: never a tunnel to Port Out" \
  bash -c "! grep -q 'CONNECT 127.0.0.1:$dead_port ' '$WORK/tinyproxy/tinyproxy.log'"

# The client's own CONNECT (curl's is HTTP/1.1, the relay's HTTP/1.0).
fetch -p -o "$WORK/tunnel.out" -x "http://127.0.0.1:$webproxy_port" "$nginx_url/big.bin"
check "client's own CONNECT: file byte-identical through its tunnel" \
  same_file "$WORK/tunnel.out" "$WORK/www/big.bin"
check "client's own CONNECT reaches tinyproxy unchanged" \
  grep -q "CONNECT 127.0.0.1:$nginx_port HTTP/1.1" "$WORK/tinyproxy/tinyproxy.log"
head -c 1M /dev/urandom >"$WORK/upload.bin"
expected=$(sha256sum "$WORK/upload.bin" | cut -d' ' -f1)
got=$(fetch -p -x "http://127.0.0.1:$webproxy_port" -H 'Expect:' --data-binary @"$WORK/upload.bin" \
  "$nginx_url/upload")
check "client's own CONNECT: 1 MiB upload arrives whole through its tunnel" test "$got" = "$expected"

# A refused CONNECT: the client sees the proxy's answer, then the pair closes.
# The answer is judged on one receive, so tinyproxy's page, which may come in
# a second one, is not looked for.
deny_relay=$(free_port)
start_relay "$deny_relay" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0 \
  UseProxy=1 ProxyType=1 ProxyHost=127.0.0.1 "ProxyPort=$deny_port"
code=$(fetch -o /dev/null -w '%{http_code}' "http://127.0.0.1:$deny_relay/big.bin")
check "refused CONNECT: the client gets tinyproxy's 403" test "$code" = 403
# Well within the relay's 10 s time-out, so only a close after the reply passes.
"$PYTHON" - "$deny_relay" >"$WORK/denied-raw.log" 2>&1 <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 5)
s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
s.settimeout(5)
start, data = time.monotonic(), b""
try:
    while chunk := s.recv(65536):
        data += chunk
except socket.timeout:
    sys.exit(f"still open after {time.monotonic() - start:.1f} s, got {data[:40]!r}")
print(f"closed after {time.monotonic() - start:.2f} s: {data[:40]!r}")
sys.exit(0 if data.startswith(b"HTTP/1.0 403 ") else 1)
PY
check "refused CONNECT: the pair closes after the reply" test $? -eq 0
code=$(fetch -p -o /dev/null -w '%{http_connect}' -x "http://127.0.0.1:$deny_relay" "$nginx_url/big.bin" \
  2>"$WORK/denied-own.log")
check "client's own refused CONNECT: curl sees the 403" test "$code" = 403

# dante: one relay per SOCKS version; its log names the rule, one per version.
for entry in "2 SOCKS4 1" "3 SOCKS5 2"; do
  read -r type name rule <<<"$entry"
  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 "PortOut=$nginx_port" Protocol=0 \
    UseProxy=1 "ProxyType=$type" ProxyHost=127.0.0.1 "ProxyPort=$dante_port"
  fetch -o "$WORK/$name.out" "http://127.0.0.1:$port/big.bin"
  check "$name: 5 MiB file byte-identical" same_file "$WORK/$name.out" "$WORK/www/big.bin"
  check "$name: dante connected it as $name" \
    grep -qE "pass\($rule\): tcp/connect \[.* 127\.0\.0\.1\.$nginx_port\$" "$WORK/danted.log"
done

finish
