#!/usr/bin/env bash
# zarnel-relay itself: help, refusals, counters, signals and exit codes.
# Usage: relay_runner.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

check "--help describes the runner" bash -c "'$ZARNEL_RELAY' --help | grep -q -- '--config FILE'"
"$ZARNEL_RELAY" --bogus >/dev/null 2>&1
check "an unknown argument exits 2" test $? -eq 2

port=$(free_port)
printf '[Options]\nPortIn=%s\nUseProxy=1\nProxyType=0\nProxyHost=127.0.0.1\nProxyPort=1\nProtocol=1\n' \
  "$port" >"$WORK/refused.ini"
"$ZARNEL_RELAY" --config "$WORK/refused.ini" >/dev/null 2>"$WORK/refused.log"
check "an HTTP proxy with SMTP is refused with exit 2" test $? -eq 2
check "the refusal says why" grep -q 'Only HTTP protocol allowed with HTTP proxy.' "$WORK/refused.log"

# Refused settings: the window's message and exit 2 (a start would run on,
# so the timeout ends a run that was not refused).
refuse() {
  local name=$1 message=$2 extra=$3
  port=$(free_port)
  printf '[Options]\nPortIn=%s\n%b' "$port" "$extra" >"$WORK/$name.ini"
  timeout 20 "$ZARNEL_RELAY" --quiet --config "$WORK/$name.ini" >/dev/null 2>"$WORK/$name.log"
  check "$name is refused with exit 2" test $? -eq 2
  check "$name: the refusal says why" grep -qxF "Start: $message" "$WORK/$name.log"
}
refuse "a bad filter line" 'Filter line 2: "127.0.0.2x" is not an address or an address/prefix.' \
  'FilterAllowAll=0\nFilterTextN=2\nFilterText1=10.0.0.0/8\nFilterText2=127.0.0.2x\n'
# Lines that were once read as other rules than written, and IPv6 ones
# that are not entries.
n=0
for line in '127.0.0.010' '0127.0.0.2' '127.0.0.0/abc' '127.0.0.1 127.0.0.2' '127.0.0.0/33' \
    'fe80::1%eth0' '::1/129' '1::2::3'; do
  n=$((n + 1))
  refuse "filter line $n" "Filter line 1: \"$line\" is not an address or an address/prefix." \
    "FilterTextN=1\nFilterText1=$line\n"
done
refuse "a Timeout of 0" 'Timeout must be 1 to 86400 seconds.' 'Timeout=0\n'
refuse "a Buffer Size of -5" 'Buffer Size must be 1 to 1024 KB.' 'BufSize=-5\n'
refuse "an Address Out of 999.1.1.1" \
  'Address Out must be an IPv4 or IPv6 address or a host name of at most 255 characters without blanks.' \
  'AddressOut=999.1.1.1\n'
refuse "an Address Out of 1::2::3" \
  'Address Out must be an IPv4 or IPv6 address or a host name of at most 255 characters without blanks.' \
  'AddressOut=1::2::3\n'
refuse "SOCKS4 to an IPv6 Address Out" \
  'SOCKS4 cannot carry an IPv6 Address Out: use SOCKS5, or an IPv4 address or a host name.' \
  'AddressOut=[2001:db8::1]\nUseProxy=1\nProxyType=2\nProxyHost=127.0.0.1\nProxyPort=1080\n'

# A settings file that cannot be read as text is refused with its path.
unreadable() {
  local name=$1 file=$2 why=$3
  timeout 20 "$ZARNEL_RELAY" --quiet --config "$file" >/dev/null 2>"$WORK/$name.log"
  check "$name is refused with exit 2" test $? -eq 2
  check "$name: the refusal names the file" \
    grep -qxF "Start: cannot read settings file \"$file\": $why" "$WORK/$name.log"
}
unreadable "a missing file" "$WORK/missing/zarnel.ini" '2 No such file or directory'
mkdir -p "$WORK/adirectory.ini"
unreadable "a directory" "$WORK/adirectory.ini" '21 Is a directory'
printf '[Options]\nPortIn=1\0\n' >"$WORK/binary.ini"
unreadable "a binary file" "$WORK/binary.ini" 'not a text file (it holds a NUL byte)'
mkfifo "$WORK/fifo.ini"
unreadable "a FIFO" "$WORK/fifo.ini" '22 Invalid argument'
if [[ $(id -u) -ne 0 ]]; then
  printf '[Options]\n' >"$WORK/locked.ini"
  chmod 000 "$WORK/locked.ini"
  unreadable "a file without read permission" "$WORK/locked.ini" '13 Permission denied'
fi

# The proxy password: a file that is not private, or none, is refused with
# the file's name and what is wrong, and never a byte of what it holds.
SECRET='zarnel-secret-7f3a'
LOGIN='UseProxy=1\nProxyType=3\nProxyHost=127.0.0.1\nProxyPort=1080\nProxyUser=alice\n'
secret_file() {
  printf '%s\n' "$SECRET" >"$1"
  chmod "$2" "$1"
}
password_refused() {
  local name=$1 message=$2 extra=$3
  port=$(free_port)
  printf '[Options]\nPortIn=%s\n%b%b' "$port" "$LOGIN" "$extra" >"$WORK/$name.ini"
  timeout 20 "$ZARNEL_RELAY" --quiet --config "$WORK/$name.ini" >"$WORK/$name.log" 2>&1
  check "$name is refused with exit 2" test $? -eq 2
  check "$name: the refusal says why" grep -qxF "Start: $message" "$WORK/$name.log"
  check "$name: the password is not shown" bash -c "! grep -qF '$SECRET' '$WORK/$name.log'"
}
for mode in 644 640 604; do
  secret_file "$WORK/password-$mode" "$mode"
  password_refused "a password file of mode $mode" \
    "proxy password file \"$WORK/password-$mode\" may be read or written by others (mode 0$mode): it must be private to its owner (chmod 600 \"$WORK/password-$mode\")" \
    "ProxyPasswordFile=password-$mode\n"
done
ln -s "$WORK/password-644" "$WORK/link-to-open"
password_refused "a link to an open password file" \
  "proxy password file \"$WORK/link-to-open\" may be read or written by others (mode 0644): it must be private to its owner (chmod 600 \"$WORK/link-to-open\")" \
  "ProxyPasswordFile=$WORK/link-to-open\n"
password_refused "a missing password file" \
  "cannot read proxy password file \"$WORK/no-password\": 2 No such file or directory" \
  "ProxyPasswordFile=no-password\n"
: >"$WORK/empty-password"
chmod 600 "$WORK/empty-password"
password_refused "an empty password file" \
  "proxy password file \"$WORK/empty-password\" is empty: its first line is the password" \
  "ProxyPasswordFile=empty-password\n"
mkdir -p "$WORK/password-folder"
password_refused "a password folder" \
  "cannot read proxy password file \"$WORK/password-folder\": 21 Is a directory" \
  "ProxyPasswordFile=password-folder\n"
password_refused "a user without a password" \
  'ProxyUser is set but there is no password for it: name a file only its owner may read (mode 0600) in ProxyPasswordFile, or hand zarnel-relay the systemd credential proxy-password (LoadCredential=)' ''
printf '%s\n' "$(printf 'p%.0s' $(seq 256))" >"$WORK/long-password"
chmod 600 "$WORK/long-password"
password_refused "a password of 256 bytes" 'The proxy password must be at most 255 bytes.' \
  "ProxyPasswordFile=long-password\n"

# A private file, or systemd's credential, is taken; listening on every
# address with the login and no filter, the runner warns and starts anyway.
open_door() {
  local name=$1
  shift
  port=$(free_port)
  printf '[Options]\nPortIn=%s\nBindAddress=0\n%b' "$port" "$LOGIN" >"$WORK/$name.ini"
  [[ $# -gt 0 ]] && printf '%s\n' "$1" >>"$WORK/$name.ini"
  "$ZARNEL_RELAY" --quiet --config "$WORK/$name.ini" >"$WORK/$name.log" 2>&1 &
  pid=$!
  PIDS+=($pid)
  check "$name: the relay starts" wait_port "$port"
  check "$name: the open door is warned of" grep -qF \
    "Start: warning: Anyone who can reach port $port may use your proxy login: Zarnel listens on 0.0.0.0" \
    "$WORK/$name.log"
  check "$name: the password is not shown" bash -c "! grep -qF '$SECRET' '$WORK/$name.log'"
  kill "$pid"
  wait "$pid" 2>/dev/null
}
secret_file "$WORK/password-600" 600
open_door "a password file of mode 0600" "ProxyPasswordFile=password-600"
mkdir -p "$WORK/credentials"
secret_file "$WORK/credentials/proxy-password" 400
CREDENTIALS_DIRECTORY="$WORK/credentials" open_door "the systemd credential"
mkdir -p "$WORK/bad-credentials/proxy-password"
CREDENTIALS_DIRECTORY="$WORK/bad-credentials" password_refused "a credential that is a folder" \
  "cannot read credential \"$WORK/bad-credentials/proxy-password\": 21 Is a directory" ''

# A port another program listens on: the run ends with its report, exit 1.
"$PYTHON" -c "
import signal, socket
s = socket.socket(); s.bind(('127.0.0.1', $port)); s.listen(1); signal.pause()" &
holder=$!
PIDS+=($holder)
wait_port "$port"
printf '[Options]\nPortIn=%s\n' "$port" >"$WORK/busy.ini"
timeout 20 "$ZARNEL_RELAY" --quiet --config "$WORK/busy.ini" >/dev/null 2>"$WORK/busy.log"
check "a failed run exits 1" test $? -eq 1
check "its report is on standard error" grep -q '^Listen: bind() failed: 98 ' "$WORK/busy.log"
kill "$holder"

# Counters once a second, and a clean exit on SIGTERM and on SIGINT.
for signal in TERM INT; do
  port=$(free_port)
  printf '[Options]\nPortIn=%s\n' "$port" >"$WORK/run.ini"
  "$ZARNEL_RELAY" --config "$WORK/run.ini" >"$WORK/run-$signal.log" 2>&1 &
  pid=$!
  wait_port "$port"
  check "counters printed once a second ($signal)" \
    wait_lines "$WORK/run-$signal.log" '^Active Connections: 0  Threads in Pool: ' 2
  kill -s "$signal" "$pid"
  wait "$pid"
  check "SIG$signal stops the relay with exit 0" test $? -eq 0
done

# The settings file beside the executable is the default.
mkdir -p "$WORK/bin"
cp "$ZARNEL_RELAY" "$WORK/bin/zarnel-relay"
port=$(free_port)
printf '[Options]\nPortIn=%s\n' "$port" >"$WORK/bin/zarnel.ini"
"$WORK/bin/zarnel-relay" --quiet >"$WORK/beside.log" 2>&1 &
pid=$!
PIDS+=($pid)
check "zarnel.ini beside the executable is read" wait_port "$port"
kill "$pid"

# Without one beside it (and none in the fallback) the defaults run.
mkdir -p "$WORK/bare" "$WORK/home"
cp "$ZARNEL_RELAY" "$WORK/bare/zarnel-relay"
HOME="$WORK/home" XDG_CONFIG_HOME= "$WORK/bare/zarnel-relay" >"$WORK/bare.log" 2>&1 &
pid=$!
PIDS+=($pid)
# Port 9999 may be taken by another program: a bind report shows the start as well.
check "no settings file beside the executable runs the defaults" \
  wait_lines "$WORK/bare.log" '^Active Connections: \|^Listen: bind() failed' 1
kill "$pid" 2>/dev/null

# A named file without [Options] (keys outside it count for nothing) gives
# the defaults, and says so; port 9999 may be taken, as above.
printf '[Other]\nPortIn=1\n' >"$WORK/nosection.ini"
"$ZARNEL_RELAY" --config "$WORK/nosection.ini" >"$WORK/nosection.log" 2>&1 &
pid=$!
PIDS+=($pid)
check "a file without [Options] still starts" \
  wait_lines "$WORK/nosection.log" '^Active Connections: \|^Listen: bind() failed' 1
check "a file without [Options] is named as giving the defaults" grep -qxF \
  "Start: settings file \"$WORK/nosection.ini\" has no [Options] section: defaults used" \
  "$WORK/nosection.log"
kill "$pid" 2>/dev/null

# --addresses: the list BindAddress counts, one item a line with its index;
# the index it prints for localhost is the one that binds 127.0.0.1.
"$ZARNEL_RELAY" --addresses >"$WORK/addresses.txt"
check "--addresses exits 0" test $? -eq 0
check "--addresses begins with the item for any address" grep -qx '0  0.0.0.0 (any)' "$WORK/addresses.txt"
# An IPv6 item has a colon in its address.
ipv6_items_last() {
  awk '$2 ~ /:/ { seen6 = 1; next } seen6 { wrong = 1 } END { exit wrong || !seen6 }' "$1"
}
check "--addresses lists the IPv6 items after every IPv4 one" ipv6_items_last "$WORK/addresses.txt"
check "--addresses lists :: and ::1" \
  test "$(grep -cxE '[0-9]+  (:: \(any\)|::1 \(localhost\))' "$WORK/addresses.txt")" -eq 2
local_index=$(awk '$2 == "127.0.0.1" { print $1 }' "$WORK/addresses.txt")
check "--addresses lists localhost with its index" test -n "$local_index"
port=$(free_port)
start_relay "$port" "BindAddress=$local_index" AddressOut=127.0.0.1 PortOut=1
# A listening socket on 127.0.0.1:PORT in the kernel's table (0100007F, state 0A).
listens_on_localhost() {
  awk -v want="$(printf '0100007F:%04X' "$1")" '$2 == want && $4 == "0A" { found = 1 } END { exit !found }' \
    /proc/net/tcp
}
check "the index --addresses gives localhost binds 127.0.0.1" listens_on_localhost "$port"
kill "$RELAY_PID"
wait "$RELAY_PID" 2>/dev/null

finish
