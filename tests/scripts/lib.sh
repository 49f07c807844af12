# Shared by the peer tests: a work folder, free ports, servers started on
# 127.0.0.1 and stopped by process id, zarnel-relay with its own settings.
set -u
PYTHON=/usr/bin/python3
PEERS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../peers" && pwd)
WORK=$(mktemp -d /tmp/zarnel-test.XXXXXX)
PIDS=()
FAILURES=0

# running PID: PID is a child of this shell that has not ended. Once bash has
# reaped a child its number is free, and the suite's threads use up the
# numbers within seconds: a signal to it could hit another test.
running() {
  local pid
  for pid in $(jobs -pr); do
    [[ $pid == "$1" ]] && return 0
  done
  return 1
}

# ended PID: the exit status of the child PID once it has ended, waiting at
# most 20 s; 124 when it still runs then.
ended() {
  local i
  for i in $(seq 1 400); do
    if ! running "$1"; then
      wait "$1"
      return
    fi
    sleep 0.05
  done
  return 124
}

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do running "$pid" && kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  if [[ $FAILURES -ne 0 ]]; then
    for log in "$WORK"/*.log; do echo "== $log"; tail -n 30 "$log"; done
  fi
  if [[ -f $WORK/ports ]]; then
    while read -r mark; do rmdir "$mark" 2>/dev/null; done <"$WORK/ports"
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# free_port: a port that nothing on 127.0.0.1 or ::1 uses now. It is taken
# below the ephemeral range: a port from that range is free only until some
# connection of the other tests running beside picks it as its own local
# port. Scripts running at the same time reserve theirs under
# /tmp/zarnel-ports so that they never pick the same one; cleanup gives
# them back.
free_port() {
  "$PYTHON" - "$WORK/ports" <<'PY'
import errno, os, random, socket, sys, time
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
reserved = "/tmp/zarnel-ports"
os.makedirs(reserved, exist_ok=True)
for _ in range(1000):
    port = random.randrange(10000, max(low, 20000))
    mark = os.path.join(reserved, str(port))
    try:
        os.mkdir(mark)
    except FileExistsError:
        try:
            # Left behind by a script that was killed.
            if time.time() - os.stat(mark).st_mtime < 3600:
                continue
            os.utime(mark)
        except OSError:
            continue
    taken = False
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        try:
            s = socket.socket(family)
        except OSError:
            continue  # no IPv6 here
        try:
            s.bind((host, port))
        except OSError as e:
            # A machine without ::1 refuses that bind for its own reason.
            taken = taken or e.errno == errno.EADDRINUSE or family == socket.AF_INET
        finally:
            s.close()
    if taken:
        os.rmdir(mark)
        continue
    with open(sys.argv[1], "a") as own:
        own.write(mark + "\n")
    print(port)
    break
PY
}

# wait_port PORT [HOST]: until something accepts on HOST (127.0.0.1 unless
# given; ::1 for IPv6) at PORT, at most 10 s.
wait_port() {
  local i host=${2:-127.0.0.1}
  for i in $(seq 1 200); do
    if "$PYTHON" -c "import socket,sys; socket.create_connection(('$host', $1), 0.2).close()" 2>/dev/null; then
      return 0
    fi
    sleep 0.05
  done
  echo "nothing listens on $host port $1" >&2
  return 1
}

# wait_lines FILE PATTERN COUNT: until FILE has COUNT lines matching the
# grep pattern (at most 30 s).
wait_lines() {
  local deadline=$((SECONDS + 30)) count
  for (( ; ; )); do
    count=$(grep -c -- "$2" "$1" 2>/dev/null)
    (( ${count:-0} >= $3 )) && return 0
    if (( SECONDS >= deadline )); then
      echo "$1: fewer than $3 lines matching $2" >&2
      return 1
    fi
    sleep 0.05
  done
}

# wait_until SECONDS COMMAND...: until COMMAND succeeds (at most SECONDS).
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if (( SECONDS >= deadline )); then
      echo "not so within the wait: $*" >&2
      return 1
    fi
    sleep 0.05
  done
}

# check DESCRIPTION COMMAND...: runs the command, counts a failure.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok   - $what"
  else
    echo "FAIL - $what"
    FAILURES=$((FAILURES + 1))
  fi
}

same_file() { cmp -s "$1" "$2"; }

# render TEMPLATE OUT KEY=VALUE...: @KEY@ replaced in a config template.
render() {
  local template=$1 out=$2
  shift 2
  cp "$template" "$out"
  local pair
  for pair in "$@"; do sed -i "s|@${pair%%=*}@|${pair#*=}|g" "$out"; done
}

# start_nginx PORT UPSTREAM_PORT [IPV6_PORT]: serves $WORK/www, logs each
# request's connection; with IPV6_PORT also on [::1]:IPV6_PORT.
start_nginx() {
  mkdir -p "$WORK/www" "$WORK/nginx-temp"
  render "$PEERS/nginx.conf" "$WORK/nginx.conf" WORK="$WORK" PORT="$1" UPSTREAM="$2" \
    LISTEN_IPV6="${3:+listen [::1]:$3;}"
  /usr/sbin/nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" >"$WORK/nginx.log" 2>&1 &
  PIDS+=($!)
  wait_port "$1"
  [[ -z ${3:-} ]] || wait_port "$3" ::1
}

# start_relay PORT_IN [KEY=VALUE...]: zarnel-relay with those settings; a
# Timeout of 10 unless they give one. It runs with the options in
# RELAY_FLAGS (--quiet when unset), its output in $WORK/zarnel-PORT_IN.log,
# its process id left in RELAY_PID. It is awaited on RELAY_HOST (127.0.0.1
# unless set: ::1 for a relay that listens there alone).
start_relay() {
  local port=$1 ini="$WORK/zarnel-$1.ini"
  shift
  {
    echo "[Options]"
    echo "PortIn=$port"
    [[ " $* " == *" Timeout="* ]] || echo "Timeout=10"
    printf '%s\n' "$@"
  } >"$ini"
  "$ZARNEL_RELAY" ${RELAY_FLAGS---quiet} --config "$ini" >"$WORK/zarnel-$port.log" 2>&1 &
  RELAY_PID=$!
  PIDS+=($RELAY_PID)
  wait_port "$port" "${RELAY_HOST:-127.0.0.1}"
}

finish() {
  if [[ $FAILURES -ne 0 ]]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# start_tinyproxy PORT DIR [LINE...]: tinyproxy logging to DIR/tinyproxy.log,
# the extra lines added to its configuration.
start_tinyproxy() {
  local port=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  # tinyproxy drops to nobody and must write its log.
  chmod 777 "$WORK" "$dir"
  render "$PEERS/tinyproxy.conf" "$dir/tinyproxy.conf" WORK="$dir" PORT="$port"
  printf '%s\n' "$@" >>"$dir/tinyproxy.conf"
  /usr/bin/tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy-out.log" 2>&1 &
  PIDS+=($!)
  wait_port "$port"
}

# start_danted PORT [NAME]: dante as SOCKS4 and SOCKS5 proxy, logging to
# $WORK/danted.log; with NAME, the configuration $PEERS/NAME.conf instead.
start_danted() {
  local name=${2:-danted}
  render "$PEERS/$name.conf" "$WORK/$name.conf" WORK="$WORK" PORT="$1"
  /usr/sbin/danted -f "$WORK/$name.conf" -p "$WORK/$name.pid" >"$WORK/$name-out.log" 2>&1 &
  PIDS+=($!)
  wait_port "$1"
}

# carried_by PROXY PORT: the log of tinyproxy (started in $WORK/tinyproxy) or
# dante shows a connection to 127.0.0.1:PORT (dante's rule 1 is SOCKS4, rule 2
# SOCKS5).
carried_by() {
  case $1 in
    tinyproxy) grep -q "CONNECT 127.0.0.1:$2 HTTP/1.0" "$WORK/tinyproxy/tinyproxy.log" ;;
    socks4) grep -qE "pass\(1\): tcp/connect \[.* 127\.0\.0\.1\.$2\$" "$WORK/danted.log" ;;
    socks5) grep -qE "pass\(2\): tcp/connect \[.* 127\.0\.0\.1\.$2\$" "$WORK/danted.log" ;;
  esac
}

# start_dovecot PORT USER PASSWORD [LINE...]: a POP3 server for one user whose
# maildir is $WORK/dovecot/mail/USER/Maildir; put messages into its new/ before
# or after. The extra lines are added to its configuration.
start_dovecot() {
  local port=$1 user=$2 password=$3 home="$WORK/dovecot/mail/$2"
  shift 3
  mkdir -p "$WORK/dovecot/run" "$WORK/dovecot/state" "$home/Maildir/new" "$home/Maildir/cur" \
    "$home/Maildir/tmp"
  # Its auth process runs as dovecot and the mail process as nobody.
  chmod a+rx "$WORK" "$WORK/dovecot" "$WORK/dovecot/mail"
  echo "$user:{PLAIN}$password::::$home::" >"$WORK/dovecot/users"
  chmod 644 "$WORK/dovecot/users"
  chown -R nobody:nogroup "$home"
  render "$PEERS/dovecot.conf" "$WORK/dovecot.conf" WORK="$WORK" PORT="$port"
  printf '%s\n' "$@" >>"$WORK/dovecot.conf"
  /usr/sbin/dovecot -F -c "$WORK/dovecot.conf" >"$WORK/dovecot-out.log" 2>&1 &
  PIDS+=($!)
  wait_port "$port"
}

# start_smtp_store PORT DIR [CERT KEY]: aiosmtpd storing each mail as
# DIR/RECIPIENT.eml; with CERT and KEY it offers STARTTLS.
start_smtp_store() {
  mkdir -p "$2"
  "$PYTHON" "$PEERS/smtp_store_server.py" "$@" >"$WORK/smtp-store.log" 2>&1 &
  PIDS+=($!)
  wait_port "$1"
}

# mail_routes TINYPROXY_PORT DANTE_PORT: sets routes, each "name|label|the
# relay's proxy settings", for the mail tests' four ways to the server.
mail_routes() {
  routes=(
    "direct|directly|UseProxy=0"
    "tinyproxy|through CONNECT (tinyproxy)|UseProxy=1 ProxyType=1 ProxyHost=127.0.0.1 ProxyPort=$1"
    "socks4|through SOCKS4 (dante)|UseProxy=1 ProxyType=2 ProxyHost=127.0.0.1 ProxyPort=$2"
    "socks5|through SOCKS5 (dante)|UseProxy=1 ProxyType=3 ProxyHost=127.0.0.1 ProxyPort=$2"
  )
}

# deliver_pop3_expected USER: $WORK/pop3-expected/1..3 into USER's maildir.
deliver_pop3_expected() {
  local n
  for n in 1 2 3; do
    install -o nobody -g nogroup -m 600 "$WORK/pop3-expected/$n" \
      "$WORK/dovecot/mail/$1/Maildir/new/100000000$n.M${n}P1.zarnel-test"
  done
}

# start_sshd PORT DIR: sshd on 127.0.0.1:PORT with a host key of its own in
# DIR, logging to $WORK/sshd.log; root logs in with the key DIR/id_ed25519.
start_sshd() {
  local port=$1 dir=$2
  mkdir -p "$dir"
  # Its privilege separation directory.
  [[ -d /run/sshd ]] || mkdir -m 755 /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/id_ed25519"
  cp "$dir/id_ed25519.pub" "$dir/authorized_keys"
  render "$PEERS/sshd_config" "$dir/sshd_config" WORK="$dir" PORT="$port"
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$WORK/sshd.log" 2>&1 &
  PIDS+=($!)
  wait_port "$port"
}

# hosts_wrapper HOSTS_FILE PROGRAM: prints the path of a script that runs
# PROGRAM with its arguments in a mount namespace of its own where HOSTS_FILE
# is bound over /etc/hosts, so that names resolve as that file says while the
# machine's own file stays as it is. Fails, saying why, where this process
# may not make such a namespace (it needs root or a user namespace).
hosts_wrapper() {
  local wrapper=$WORK/with-hosts-$RANDOM
  if ! unshare -m --propagation private sh -c 'mount --bind "$0" /etc/hosts' "$1" 2>"$WORK/unshare.err"; then
    echo "no mount namespace with a hosts file of its own here: $(head -n 1 "$WORK/unshare.err")" >&2
    return 1
  fi
  {
    echo '#!/bin/bash'
    printf 'hosts=%q program=%q\n' "$1" "$2"
    cat <<'SH'
exec unshare -m --propagation private sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' \
  "$hosts" "$program" "$@"
SH
  } >"$wrapper"
  chmod +x "$wrapper"
  echo "$wrapper"
}
