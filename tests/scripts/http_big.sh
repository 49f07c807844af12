#!/usr/bin/env bash
# Bodies longer than 4 GiB through Zarnel with protocol HTTP: by
# Content-Length (spliced) and chunked (read), then a second request on the
# same connection.
# Usage: http_big.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

server_port=$(free_port)
relay_port=$(free_port)
"$PYTHON" "$PEERS/counted_body.py" serve "$server_port" >"$WORK/server.log" 2>&1 &
PIDS+=($!)
wait_port "$server_port"
# Without --quiet: the counters on standard output show the totals.
RELAY_FLAGS= start_relay "$relay_port" AddressOut=127.0.0.1 "PortOut=$server_port" Protocol=0

size=$((5 * 1024 * 1024 * 1024 + 12345))
for coding in length chunked; do
  out=$("$PYTHON" "$PEERS/counted_body.py" fetch "$relay_port" "/$coding/$size" "$size")
  echo "$coding: $out"
  check "5 GiB body by $coding: every block, in order, nothing more" test "${out%% *}" = ok
  check "the next request on that connection gets its own reply ($coding)" \
    bash -c "[[ '$out' == 'ok connection '*' request 2' ]]"
done

# The totals count in 64 bits: over 10 GiB sent to the client, never wrapped.
sent_to_client() {
  local line
  line=$(grep 'Inbound Bytes Read' "$WORK/zarnel-$relay_port.log" | tail -n 1)
  [[ $line =~ Inbound\ Bytes\ Read:\ [0-9]+\ \ Sent:\ ([0-9]+) ]] && (( BASH_REMATCH[1] > 2 * size ))
}
check "the relay's totals show the 10 GiB sent to the client" wait_until 10 sent_to_client

finish
