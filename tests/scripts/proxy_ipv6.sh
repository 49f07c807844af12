#!/usr/bin/env bash
# IPv6 destinations through Zarnel and a real proxy: tinyproxy for CONNECT
# and the HTTP proxy type, dante for SOCKS5, nginx on [::1] behind them
# (and on 127.0.0.1 for a name), curl as the client.
# Usage: proxy_ipv6.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

upstream_port=$(free_port)
nginx_port=$(free_port)
nginx6_port=$(free_port)
tinyproxy_port=$(free_port)
dante_port=$(free_port)

"$PYTHON" "$PEERS/body_digest_server.py" "$upstream_port" >"$WORK/upstream.log" 2>&1 &
PIDS+=($!)
mkdir -p "$WORK/www"
head -c 5M /dev/urandom >"$WORK/www/big.bin"
# The IPv6 port is open on [::1] only: what reaches it came over IPv6.
start_nginx "$nginx_port" "$upstream_port" "$nginx6_port"
# Each proxy has bound both its addresses once it accepts on one.
start_tinyproxy "$tinyproxy_port" "$WORK/tinyproxy" 'Listen ::1' 'Allow ::1'
start_danted "$dante_port" danted-ipv6

tinyproxy_log=$WORK/tinyproxy/tinyproxy.log
dante_log=$WORK/danted-ipv6.log
v6=$nginx6_port
# label | ProxyType | ProxyHost | ProxyPort | AddressOut | PortOut | proxy log | the line
# it gains
rows=(
  "CONNECT to ::1|1|127.0.0.1|$tinyproxy_port|::1|$v6|$tinyproxy_log|CONNECT \[::1\]:$v6 HTTP/1.0"
  "CONNECT to [::1], brackets not doubled|1|127.0.0.1|$tinyproxy_port|[::1]|$v6|$tinyproxy_log|CONNECT \[::1\]:$v6 HTTP/1.0"
  "HTTP proxy type to ::1|0|127.0.0.1|$tinyproxy_port|::1|$v6|$tinyproxy_log|GET http://\[::1\]:$v6/big.bin HTTP/1.1"
  "SOCKS5 to ::1 as its address|3|127.0.0.1|$dante_port|::1|$v6|$dante_log|pass\(2\): tcp/connect \[: .* ::1\.$v6\$"
  "SOCKS5 to [::1] as its address|3|127.0.0.1|$dante_port|[::1]|$v6|$dante_log|pass\(2\): tcp/connect \[: .* ::1\.$v6\$"
  "SOCKS5 to a name|3|127.0.0.1|$dante_port|localhost|$nginx_port|$dante_log|pass\(2\): tcp/connect \[: .* 127\.0\.0\.1\.$nginx_port\$"
  "CONNECT through tinyproxy on ::1|1|::1|$tinyproxy_port|::1|$v6|$tinyproxy_log|Connect \(file descriptor [0-9]+\): ::1"
  "HTTP proxy type through tinyproxy on [::1]|0|[::1]|$tinyproxy_port|::1|$v6|$tinyproxy_log|Connect \(file descriptor [0-9]+\): ::1"
  "SOCKS5 through dante on ::1|3|::1|$dante_port|::1|$v6|$dante_log|pass\(2\): tcp/connect \[: ::1\..* ::1\.$v6\$"
)

# grown LOG PATTERN BEFORE: LOG has more lines matching PATTERN than BEFORE.
grown() { (( $(grep -cE -- "$2" "$1") > $3 )); }

for row in "${rows[@]}"; do
  IFS='|' read -r label type host port address port_out log shows <<<"$row"
  # tinyproxy 1.11 judges the first client after one of the other family
  # by a wrong address and refuses it (its issue 495): that one is this wait.
  [[ $host == *:* ]] && wait_port "$port" ::1
  relay_port=$(free_port)
  start_relay "$relay_port" "AddressOut=$address" "PortOut=$port_out" Protocol=0 \
    UseProxy=1 "ProxyType=$type" "ProxyHost=$host" "ProxyPort=$port"
  out=$WORK/out-$relay_port
  before=$(grep -cE -- "$shows" "$log")
  curl -sS --max-time 30 -o "$out" "http://127.0.0.1:$relay_port/big.bin" 2>"$out.err"
  check "$label: 5 MiB file byte-identical" same_file "$out" "$WORK/www/big.bin"
  check "$label: the proxy's log shows it" grown "$log" "$shows" "$before"
done

finish
