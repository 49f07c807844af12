#!/usr/bin/env bash
# HTTP through Zarnel listening on IPv6 addresses: curl from 127.0.0.1 and
# from ::1, nginx listening on [::1] at one port and on 127.0.0.1 at another.
# Usage: http_ipv6.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

if ! "$PYTHON" -c 'import socket; socket.socket(socket.AF_INET6).bind(("::1", 0))' 2>/dev/null; then
  echo "skipped: no IPv6 loopback here"
  exit 0
fi

port6=$(free_port)
port4=$(free_port)
mkdir -p "$WORK/www"
head -c 2M /dev/urandom >"$WORK/www/file.bin"
render "$PEERS/nginx-ipv6.conf" "$WORK/nginx.conf" WORK="$WORK" PORT6="$port6" PORT4="$port4"
mkdir -p "$WORK/nginx-temp"
/usr/sbin/nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" >"$WORK/nginx.log" 2>&1 &
PIDS+=($!)
wait_port "$port6" ::1
wait_port "$port4"

# The position of each bind item, as BindAddress takes it.
"$ZARNEL_RELAY" --addresses >"$WORK/addresses.txt"
index_of() { awk -v item="$1" 'substr($0, index($0, "  ") + 2) == item { print $1 }' "$WORK/addresses.txt"; }
any6=$(index_of ':: (any)')
local6=$(index_of '::1 (localhost)')
local4=$(index_of '127.0.0.1 (localhost)')
check "the bind list has the items listened on below" test -n "$any6" -a -n "$local6" -a -n "$local4"

# A name that has an IPv6 address only, in a hosts file of the relay's own.
aaaa_only=zarnel-aaaa-only.test
echo "::1 $aaaa_only" >"$WORK/hosts"
# addresses_of NAME [GETENT]: the addresses getent (or GETENT) finds for NAME.
addresses_of() { "${2:-getent}" ahosts "$1" | awk '{ print $1 }' | sort -u; }
if getent_wrapped=$(hosts_wrapper "$WORK/hosts" /usr/bin/getent); then
  check "the name has ::1 alone where the relay's hosts file is bound" \
    test "$(addresses_of "$aaaa_only" "$getent_wrapped")" = "::1"
  check "the machine's own hosts file does not have it" test -z "$(addresses_of "$aaaa_only")"
else
  echo "skip - a hosts file of the relay's own: not permitted here"
fi

# Each row: what it shows | BindAddress | the host curl connects to |
# AddressOut | PortOut | the nginx listener that must serve it | the ended
# pair's client= as the relay logs it.
rows=(
  "on ::1, from ::1|$local6|[::1]|127.0.0.1|$port4|127.0.0.1|[::1]"
  "on ::, from 127.0.0.1|$any6|127.0.0.1|127.0.0.1|$port4|127.0.0.1|127.0.0.1"
  "on ::, from ::1|$any6|[::1]|127.0.0.1|$port4|127.0.0.1|[::1]"
  "on 127.0.0.1, from 127.0.0.1|$local4|127.0.0.1|127.0.0.1|$port4|127.0.0.1|127.0.0.1"
  "on ::1 to the literal ::1|$local6|[::1]|::1|$port6|::1|[::1]"
  "on :: to the literal [::1]|$any6|127.0.0.1|[::1]|$port6|::1|127.0.0.1"
  "on ::1 to a name with only an IPv6 address|$local6|[::1]|$aaaa_only|$port6|::1|[::1]"
)

# served_by LISTENER CLIENT: nginx's last request came to LISTENER from CLIENT.
served_by() { tail -n 1 "$WORK/access.log" | grep -qxF "$1 $2 /file.bin 200"; }
# logged_client PORT CLIENT: the relay on PORT logged the pair of that
# client endpoint (the wait for its port made a pair of its own before).
logged_client() { grep -qF " client=$2 " "$WORK/zarnel-$1.log"; }

RELAY_FLAGS=--no-counters
for row in "${rows[@]}"; do
  IFS='|' read -r what bind host address_out port_out listener client <<<"$row"
  relay_port=$(free_port)
  wait_host=${host#[}
  wait_host=${wait_host%]}
  relay=$ZARNEL_RELAY
  if [[ $address_out == "$aaaa_only" ]]; then
    relay=$(hosts_wrapper "$WORK/hosts" "$ZARNEL_RELAY") || { echo "skip - $what"; continue; }
  fi
  ZARNEL_RELAY=$relay RELAY_HOST=$wait_host start_relay "$relay_port" "BindAddress=$bind" \
    "AddressOut=$address_out" "PortOut=$port_out" Protocol=0
  curl_port=$(curl -sS -g --max-time 30 -o "$WORK/out.bin" -w '%{local_port}' \
    "http://$host:$relay_port/file.bin")
  check "$what: file identical" same_file "$WORK/out.bin" "$WORK/www/file.bin"
  # nginx sees the relay's own connection, from the destination's loopback.
  check "$what: served by nginx on $listener" served_by "$listener" "$listener"
  kill "$RELAY_PID"
  ended "$RELAY_PID" >/dev/null
  check "$what: the relay names its client $client:port" logged_client "$relay_port" "$client:$curl_port"
  rm -f "$WORK/out.bin"
done

finish
