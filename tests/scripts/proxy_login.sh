#!/usr/bin/env bash
# The proxy login against real proxies: tinyproxy with BasicAuth for CONNECT
# and the HTTP proxy type, microsocks and dante with a user and password for
# SOCKS5 (dante against a user of the test's own, in a mount namespace); nginx behind them, curl as the client. The relay reads the
# password from a file only its owner may read.
# Usage: proxy_login.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1
USER_NAME=zarneltest
# tinyproxy's configuration takes letters, digits and "._-" in a password;
# the SOCKS5 proxies get one with a colon and a non-ASCII letter, carried
# as the bytes they are.
BASIC_PASSWORD=se.cr-et_1
SOCKS_PASSWORD=$'se:cr\xc3\xa9t'

nginx_port=$(free_port)
upstream_port=$(free_port)
tinyproxy_port=$(free_port)
microsocks_port=$(free_port)

"$PYTHON" "$PEERS/body_digest_server.py" "$upstream_port" >"$WORK/upstream.log" 2>&1 &
PIDS+=($!)
mkdir -p "$WORK/www"
head -c 5M /dev/urandom >"$WORK/www/big.bin"
start_nginx "$nginx_port" "$upstream_port"
start_tinyproxy "$tinyproxy_port" "$WORK/tinyproxy" "BasicAuth $USER_NAME $BASIC_PASSWORD"
/usr/bin/microsocks -i 127.0.0.1 -p "$microsocks_port" -u "$USER_NAME" -P "$SOCKS_PASSWORD" \
  >"$WORK/microsocks.log" 2>&1 &
PIDS+=($!)
wait_port "$microsocks_port"

fetch() { curl -sS --max-time 30 "$@"; }

# relay_with LOGIN PASSWORD PORT_IN KEY=VALUE...: the relay with the login
# LOGIN ("right": PASSWORD, "wrong" or "none"), its log in
# $WORK/zarnel-PORT_IN.log.
relay_with() {
  local login=$1 password=$2 port=$3
  shift 3
  local login_keys=()
  if [[ $login != none ]]; then
    (umask 077 && case $login in
      right) printf '%s' "$password" ;;
      wrong) printf '%s' "not-$password" ;;
    esac >"$WORK/password-$port")
    login_keys=("ProxyUser=$USER_NAME" "ProxyPasswordFile=$WORK/password-$port")
  fi
  RELAY_FLAGS= start_relay "$port" "$@" "${login_keys[@]}"
}

# Lines of ended pairs come as the pairs end: wait for one that matches.
logged() { wait_lines "$WORK/zarnel-$1.log" "$2" 1; }

for route in "1 CONNECT" "0 HTTP-proxy"; do
  read -r type name <<<"$route"
  for login in right wrong none; do
    port=$(free_port)
    relay_with "$login" "$BASIC_PASSWORD" "$port" AddressOut=127.0.0.1 "PortOut=$nginx_port" \
      Protocol=0 UseProxy=1 "ProxyType=$type" ProxyHost=127.0.0.1 "ProxyPort=$tinyproxy_port"
    out=$WORK/$name-$login.out
    code=$(fetch -o "$out" -w '%{http_code}' "http://127.0.0.1:$port/big.bin")
    # tinyproxy asks for a login with 407 and refuses a wrong one with 401.
    refusal=407
    [[ $login == wrong ]] && refusal=401
    if [[ $login == right ]]; then
      check "$name with the right login: 5 MiB file byte-identical" same_file "$out" "$WORK/www/big.bin"
    else
      check "$name with the $login login: the client gets tinyproxy's $refusal" test "$code" = $refusal
    fi
    if [[ $name == CONNECT && $login != right ]]; then
      check "$name with the $login login: the relay's log says $refusal" \
        logged "$port" "end=\"proxy refused\" detail=\"HTTP/1\\.[01] $refusal "
    fi
  done
done
check "CONNECT: tinyproxy's log shows the relay's CONNECT" \
  grep -q "CONNECT 127.0.0.1:$nginx_port HTTP/1.0" "$WORK/tinyproxy/tinyproxy.log"
check "HTTP proxy type: tinyproxy's log shows the request" \
  grep -q "GET http://127.0.0.1:$nginx_port/big.bin" "$WORK/tinyproxy/tinyproxy.log"

# SOCKS5: the right login carries the file; a wrong one and none end the
# pair, the log telling which.
socks5() {
  local proxy_port=$1 label=$2 login
  for login in right wrong none; do
    port=$(free_port)
    relay_with "$login" "$SOCKS_PASSWORD" "$port" AddressOut=127.0.0.1 "PortOut=$nginx_port" \
      Protocol=0 UseProxy=1 ProxyType=3 ProxyHost=127.0.0.1 "ProxyPort=$proxy_port"
    out=$WORK/$label-$login.out
    fetch -o "$out" "http://127.0.0.1:$port/big.bin" 2>/dev/null
    case $login in
      right) check "$label with the right login: 5 MiB file byte-identical" \
        same_file "$out" "$WORK/www/big.bin" ;;
      wrong) check "$label with a wrong login: closed, the log gives the status" \
        logged "$port" 'end="proxy refused" .*detail="SOCKS5 login refused (status [1-9][0-9]*)"' ;;
      none) check "$label with no login: closed, the log says the proxy wants one" \
        logged "$port" 'end="proxy refused" .*detail="proxy wants a login"' ;;
    esac
  done
}
socks5 "$microsocks_port" microsocks

# dante checks the login against the system's users: it runs in a mount
# namespace of its own where a copy of passwd and shadow with the test's
# user is bound over the machine's, which stay as they are.
dante_port=$(free_port)
cp /etc/passwd "$WORK/passwd"
cp /etc/shadow "$WORK/shadow"
echo "$USER_NAME:x:65533:65534::/nonexistent:/usr/sbin/nologin" >>"$WORK/passwd"
echo "$USER_NAME:$(printf '%s\n' "$SOCKS_PASSWORD" | openssl passwd -6 -stdin):19000:0:99999:7:::" \
  >>"$WORK/shadow"
render "$PEERS/danted-login.conf" "$WORK/danted-login.conf" WORK="$WORK" PORT="$dante_port"
unshare -m --propagation private sh -c 'mount --bind "$0/passwd" /etc/passwd &&
  mount --bind "$0/shadow" /etc/shadow && exec /usr/sbin/danted -f "$0/danted-login.conf" \
  -p "$0/danted-login.pid"' "$WORK" >"$WORK/danted-login-out.log" 2>&1 &
PIDS+=($!)
wait_port "$dante_port"
socks5 "$dante_port" dante
check "dante: the login was the test's user's" grep -q "username%$USER_NAME@" "$WORK/danted-login.log"
check "the machine's own users are as they were" bash -c "! grep -q '^$USER_NAME:' /etc/passwd"

# The relay's own log lines never hold a password.
for password in "$BASIC_PASSWORD" "$SOCKS_PASSWORD"; do
  check "no password in the relay's log" bash -c '! grep -qF -- "$0" "$1"/zarnel-*.log' \
    "$password" "$WORK"
done

finish
