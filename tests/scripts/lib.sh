# Shared by the peer tests: a work folder, free ports, servers started on
# 127.0.0.1 and stopped by process id, zarnel-relay with its own settings.
set -u
PYTHON=/usr/bin/python3
PEERS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../peers" && pwd)
WORK=$(mktemp -d /tmp/zarnel-test.XXXXXX)
PIDS=()
FAILURES=0

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  if [[ $FAILURES -ne 0 ]]; then
    for log in "$WORK"/*.log; do echo "== $log"; tail -n 30 "$log"; done
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_port PORT: until something accepts on 127.0.0.1:PORT (at most 10 s).
wait_port() {
  local i
  for i in $(seq 1 200); do
    if "$PYTHON" -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2).close()" 2>/dev/null; then
      return 0
    fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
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

# start_nginx PORT UPSTREAM_PORT: serves $WORK/www, logs each request's connection.
start_nginx() {
  mkdir -p "$WORK/www" "$WORK/nginx-temp"
  render "$PEERS/nginx.conf" "$WORK/nginx.conf" WORK="$WORK" PORT="$1" UPSTREAM="$2"
  /usr/sbin/nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" >"$WORK/nginx.log" 2>&1 &
  PIDS+=($!)
  wait_port "$1"
}

# start_relay PORT_IN [KEY=VALUE...]: zarnel-relay with those settings.
start_relay() {
  local port=$1 ini="$WORK/zarnel-$1.ini"
  shift
  {
    echo "[Options]"
    echo "PortIn=$port"
    echo "Timeout=10"
    printf '%s\n' "$@"
  } >"$ini"
  "$ZARNEL_RELAY" --quiet --config "$ini" >"$WORK/zarnel-$port.log" 2>&1 &
  PIDS+=($!)
  wait_port "$port"
}

finish() {
  if [[ $FAILURES -ne 0 ]]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
