#!/usr/bin/env bash
# The examples of README.md's "Using Zarnel", run as they are written there,
# against real peers: each zarnel.ini example with zarnel-relay, and the
# client command shown beside it.
#
# An example is the fenced block that follows a line "<!-- example: NAME -->";
# its client command follows "<!-- example: NAME client -->". The one change
# made, as the README says: the values of PortIn, PortOut and ProxyPort are
# replaced by free ports picked here, and each of those README port numbers
# in the client command by the same free port. Everything else is run as it
# stands.
# Usage: using_examples.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1
README=$(cd "$(dirname "$0")/../.." && pwd)/README.md

# example NAME: the lines of the block marked NAME (nothing when none is).
example() {
  awk -v mark="<!-- example: $1 -->" '
    $0 == mark { armed = 1; next }
    armed && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }
    armed && !inside && NF { exit }' "$README"
}

# Every ini block of the README is a marked example, so none goes untested.
unmarked_ini_blocks() {
  awk '/^```ini/ && previous !~ /^<!-- example: [a-z0-9-]+ -->$/ { bad++ }
       NF { previous = $0 } END { exit bad > 0 }' "$README"
}
check "README: every ini block is a marked example" unmarked_ini_blocks

# place NAME: writes $WORK/NAME/zarnel.ini from the example with its ports
# replaced, and sets PORT[KEY] to the free port and README_PORT[KEY] to the
# README's value for each of PortIn, PortOut and ProxyPort it has.
declare -A PORT README_PORT
place() {
  local name=$1 key value dir="$WORK/$1"
  PORT=() README_PORT=()
  mkdir -p "$dir"
  example "$name" >"$dir/zarnel.ini.readme"
  cp "$dir/zarnel.ini.readme" "$dir/zarnel.ini"
  for key in PortIn PortOut ProxyPort; do
    value=$(sed -n "s/^$key=\([0-9]*\)$/\1/p" "$dir/zarnel.ini")
    [[ -n $value ]] || continue
    README_PORT[$key]=$value
    PORT[$key]=$(free_port)
    sed -i "s/^$key=$value\$/$key=${PORT[$key]}/" "$dir/zarnel.ini"
  done
}

# Only the three port lines differ from the README's block.
only_ports_changed() {
  diff "$WORK/$1/zarnel.ini.readme" "$WORK/$1/zarnel.ini" | grep '^[<>]' |
    grep -qvE '^[<>] (PortIn|PortOut|ProxyPort)=[0-9]+$' && return 1
  return 0
}

# relay NAME: zarnel-relay on the placed example, as the README runs it;
# its process id in RELAY_PID[NAME].
declare -A RELAY_PID
relay() {
  "$ZARNEL_RELAY" --config "$WORK/$1/zarnel.ini" >"$WORK/relay-$1.log" 2>&1 &
  RELAY_PID[$1]=$!
  PIDS+=($!)
  wait_port "${PORT[PortIn]}"
}

# client NAME: the example's client command, run in $WORK/NAME with the
# README's port numbers replaced; its output in $WORK/NAME/client.out.
client() {
  local command key
  command=$(example "$1 client")
  [[ -n $command ]] || return 1
  for key in "${!README_PORT[@]}"; do
    command=$(sed -E "s/(^|[^0-9])${README_PORT[$key]}([^0-9]|\$)/\1${PORT[$key]}\2/g" <<<"$command")
  done
  echo "$command" >"$WORK/$1/client.command"
  (cd "$WORK/$1" && timeout 60 bash -c "$command") >"$WORK/$1/client.out" 2>"$WORK/$1/client.log"
}

# placed NAME KEY...: the example is there, has each KEY, and only its ports changed.
placed() {
  local name=$1 key
  shift
  place "$name"
  check "$name: README has the example and its client command" \
    test -s "$WORK/$name/zarnel.ini.readme" -a -n "$(example "$name client")"
  for key in "$@"; do
    check "$name: the example sets $key" test -n "${PORT[$key]:-}"
  done
  check "$name: only the port values differ from the README" only_ports_changed "$name"
}

# ---- A local web server, offered to the local network.
placed web-server PortIn PortOut
mkdir -p "$WORK/www"
head -c 300K /dev/urandom | base64 >"$WORK/www/index.html"
"$PYTHON" -m http.server "${PORT[PortOut]}" --bind 127.0.0.1 --directory "$WORK/www" \
  >"$WORK/http-server.log" 2>&1 &
PIDS+=($!)
wait_port "${PORT[PortOut]}"
relay web-server
# got_page NAME: the example's client printed the page, byte for byte.
got_page() { client "$1" && same_file "$WORK/$1/client.out" "$WORK/www/index.html"; }
check "web-server: the README's curl gets the page byte-identical" got_page web-server
# The filter of the example admits 127.0.0.1 and not the rest of 127.0.0.0/8.
refused_from_elsewhere() {
  ! curl -sS --max-time 10 --interface 127.0.0.2 -o "$WORK/web-server/other.out" \
    "http://127.0.0.1:${PORT[PortIn]}/index.html" 2>"$WORK/web-server/other.log" &&
    [[ ! -s $WORK/web-server/other.out ]]
}
check "web-server: a client from 127.0.0.2, not in the list, gets nothing" refused_from_elsewhere
check "web-server: the server saw only the admitted request" \
  test "$(grep -c 'GET /index.html' "$WORK/http-server.log")" -eq 1

# ---- SSH through the TCP protocol: sshd with its own host key, root logging
# in with a key of ours, which the README's ssh command is given here.
placed ssh PortIn PortOut
start_sshd "${PORT[PortOut]}" "$WORK/ssh"
relay ssh
# sshd speaks first: a relay waiting for the client would show nothing.
banner() {
  "$PYTHON" - "${PORT[PortIn]}" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10)
s.settimeout(10)
line = s.makefile("rb").readline()
sys.exit(0 if line.startswith(b"SSH-2.0-") and line.endswith(b"\r\n") else f"got {line!r}")
PY
}
check "ssh: the server's SSH banner comes through before the client says anything" banner
ssh_wrapper() {
  cat >"$WORK/ssh/ssh" <<EOF
#!/bin/sh
exec /usr/bin/ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no \\
  -o UserKnownHostsFile="$WORK/ssh/known_hosts" -o IdentitiesOnly=yes \\
  -i "$WORK/ssh/id_ed25519" -o ConnectTimeout=15 -l root "\$@"
EOF
  chmod +x "$WORK/ssh/ssh"
}
ssh_wrapper
ran_uname() { PATH="$WORK/ssh:$PATH" client ssh && test "$(cat "$WORK/ssh/client.out")" = "$(uname -a)"; }
check "ssh: the README's ssh command runs uname on the server and its output comes back" ran_uname
check "ssh: sshd accepted the key of a connection through Zarnel" \
  grep -q 'Accepted publickey for root from 127.0.0.1' "$WORK/sshd.log"
# The example's Timeout is what keeps a session that is silent for longer
# than the default 5 s: here 6 s between logging in and the next line.
idle_session() {
  local out
  out=$({ sleep 6; echo still-here; } |
    timeout 40 "$WORK/ssh/ssh" -p "${PORT[PortIn]}" 127.0.0.1 'read line; echo "got $line"' \
      2>"$WORK/ssh/idle.log")
  [[ $out == "got still-here" ]]
}
check "ssh: a session silent for 6 s, past the default Timeout, goes on" idle_session

# ---- A destination behind a SOCKS5 proxy: nginx behind dante.
placed socks5 PortIn PortOut ProxyPort
start_nginx "${PORT[PortOut]}" "$(free_port)"
head -c 300K /dev/urandom | base64 >"$WORK/www/index.html"
start_danted "${PORT[ProxyPort]}"
relay socks5
check "socks5: the README's curl gets nginx's page byte-identical" got_page socks5
check "socks5: dante carried it by SOCKS5" carried_by socks5 "${PORT[PortOut]}"

# ---- Mail through a CONNECT proxy: aiosmtpd behind tinyproxy.
placed mail PortIn PortOut ProxyPort
start_smtp_store "${PORT[PortOut]}" "$WORK/stored"
start_tinyproxy "${PORT[ProxyPort]}" "$WORK/tinyproxy"
relay mail
timeout 60 "$PYTHON" "$PEERS/mail_client.py" make-mail "$WORK/mail/mail.txt" you 2000
check "mail: the README's smtplib command sends the mail" client mail
check "mail: the 2000-line mail with dot lines stored byte-identical" \
  same_file "$WORK/stored/you.eml" "$WORK/mail/mail.txt"
check "mail: tinyproxy carried it by CONNECT" carried_by tinyproxy "${PORT[PortOut]}"

no_reports() { ! grep -qE '^(Start|Listen|Handle): ' "$WORK/relay-$1.log"; }
# Ctrl-C, as the README stops it: exit 0.
interrupted() { kill -INT "${RELAY_PID[$1]}" && ended "${RELAY_PID[$1]}"; }
for name in web-server ssh socks5 mail; do
  check "$name: zarnel-relay refused nothing and reported nothing" no_reports "$name"
  check "$name: Ctrl-C (SIGINT) stops zarnel-relay with exit 0" interrupted "$name"
done

finish
