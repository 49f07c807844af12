#!/usr/bin/env bash
# Two thousand clients at once through a relay with MaxClients=2000, in
# front of nginx, with HTTP and with TCP: each holds its own pair while all
# fetch a file, whose checksum each body must match.
# Usage: many_clients.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1
CLIENTS=2000
# Room for every client here and in the relay (a root run may raise it).
ulimit -n "$(ulimit -Hn)" 2>/dev/null
((CLIENTS * 2 + 200 <= $(ulimit -Hn))) || ulimit -n $((CLIENTS * 2 + 200)) 2>/dev/null

nginx_port=$(free_port)
mkdir -p "$WORK/www"
head -c 65536 /dev/urandom >"$WORK/www/many.bin"
digest=$(sha256sum "$WORK/www/many.bin" | cut -d' ' -f1)
start_nginx "$nginx_port" 1

for protocol in 0 3; do
  relay=$(free_port)
  start_relay "$relay" AddressOut=127.0.0.1 "PortOut=$nginx_port" "Protocol=$protocol" \
    "MaxClients=$CLIENTS" Timeout=120
  check "Protocol=$protocol: $CLIENTS clients at once, each body whole and right" \
    timeout 200 "$PYTHON" "$PEERS/many_fetch.py" "$relay" "$CLIENTS" /many.bin "$digest"
  kill "$RELAY_PID"
done

finish
