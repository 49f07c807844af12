#!/usr/bin/env bash
# zarnel-relay --test against real proxies: tinyproxy with BasicAuth for
# CONNECT, microsocks with a login for SOCKS5, and a proxy port nothing
# listens on. Each run prints one line and exits 0 when it connected.
# Usage: proxy_test.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1
USER_NAME=zarneltest
PASSWORD=se.cr-et_1

destination_port=$(free_port)
tinyproxy_port=$(free_port)
microsocks_port=$(free_port)
closed_port=$(free_port)

"$PYTHON" "$PEERS/body_digest_server.py" "$destination_port" >"$WORK/destination.log" 2>&1 &
PIDS+=($!)
wait_port "$destination_port"
start_tinyproxy "$tinyproxy_port" "$WORK/tinyproxy" "BasicAuth $USER_NAME $PASSWORD"
/usr/bin/microsocks -i 127.0.0.1 -p "$microsocks_port" -u "$USER_NAME" -P "$PASSWORD" \
  >"$WORK/microsocks.log" 2>&1 &
PIDS+=($!)
wait_port "$microsocks_port"

(umask 077 && printf '%s' "$PASSWORD" >"$WORK/right" && printf '%s' "not-$PASSWORD" >"$WORK/wrong")

# probe NAME LOGIN KEY=VALUE...: zarnel-relay --test with the settings and
# the login LOGIN (right, wrong or none); its line in $WORK/NAME.out, its
# exit code in $WORK/NAME.code.
probe() {
  local name=$1 login=$2 ini=$WORK/$1.ini
  shift 2
  {
    echo "[Options]"
    echo "PortIn=$(free_port)"
    echo "AddressOut=127.0.0.1"
    echo "PortOut=$destination_port"
    echo "Protocol=3"
    echo "Timeout=10"
    [[ $login == none ]] || printf 'ProxyUser=%s\nProxyPasswordFile=%s\n' "$USER_NAME" "$WORK/$login"
    printf '%s\n' "$@"
  } >"$ini"
  "$ZARNEL_RELAY" --config "$ini" --test >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo $? >"$WORK/$name.code"
}

# outcome NAME CODE PATTERN: the run exited CODE with one line matching PATTERN.
outcome() {
  [[ $(cat "$WORK/$1.code") == "$2" && $(wc -l <"$WORK/$1.out") -eq 1 ]] &&
    grep -qE "$3" "$WORK/$1.out"
}

tiny="UseProxy=1 ProxyType=1 ProxyHost=127.0.0.1 ProxyPort=$tinyproxy_port"
socks="UseProxy=1 ProxyType=3 ProxyHost=127.0.0.1 ProxyPort=$microsocks_port"
# name|login|settings|exit code|line
cases=(
  "connect-right|right|$tiny|0|^Connected to 127\\.0\\.0\\.1:$destination_port through CONNECT 127\\.0\\.0\\.1:$tinyproxy_port in [0-9]+ ms\$"
  "connect-none|none|$tiny|1|^Proxy answered: HTTP/1\\.[01] 407 "
  "socks5-right|right|$socks|0|^Connected to 127\\.0\\.0\\.1:$destination_port through SOCKS5 127\\.0\\.0\\.1:$microsocks_port in [0-9]+ ms\$"
  "socks5-wrong|wrong|$socks|1|^SOCKS5 login refused \\(status [1-9][0-9]*\\)\$"
  "socks5-none|none|$socks|1|^Proxy wants a login\$"
  "refused|none|UseProxy=1 ProxyType=3 ProxyHost=127.0.0.1 ProxyPort=$closed_port|1|^connect\\(\\) to proxy failed: 111 Connection refused\$"
  "direct|none|UseProxy=0|0|^Connected to 127\\.0\\.0\\.1:$destination_port in [0-9]+ ms\$"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name login settings code line <<<"$row"
  # shellcheck disable=SC2086
  probe "$name" "$login" $settings
  check "--test $name: exit $code, \"$(cat "$WORK/$name.out")\"" outcome "$name" "$code" "$line"
done
check "the CONNECT carried the login: tinyproxy let it through" \
  grep -q "CONNECT 127.0.0.1:$destination_port HTTP/1.0" "$WORK/tinyproxy/tinyproxy.log"
check "no output holds the password" \
  bash -c "! grep -rqF -- '$PASSWORD' $WORK/*.out $WORK/*.err"
finish
